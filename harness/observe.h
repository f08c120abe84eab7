// What a Windows program can learn about another process while both run under Wine: its CPU time,
// how often it woke up, its memory and its open handles; and the views mapped into this process.
#pragma once
#include <windows.h>
#include <map>
#include <string>

// A figure read for each thread of a process, by thread id. The figures are kept per thread because
// a thread that ends takes its figures with it: a sum over the threads would drop, and hide that.
using ThreadReadings = std::map<DWORD, double>;

// The CPU time of each of the process's threads, in ms. Wine answers GetProcessTimes for another
// process with the caller's own times, but GetThreadTimes with the thread's own, read from /proc.
ThreadReadings ThreadCpuMs(DWORD processId);

// How often each thread of the Unix process has been switched out since it started; empty when /proc
// cannot be read. A thread that waits in GetMessage and is sent nothing is never switched out.
ThreadReadings ThreadSwitches(DWORD unixPid);

// What the threads used from one reading to a later one. A thread found only in the later one started
// in between and counts whole. A thread found only in the earlier one ended in between, and what it
// used meanwhile is lost: then, or when either reading is empty, the growth is unknown: -1, and why
// says which thread or reading.
double Growth(const ThreadReadings& before, const ThreadReadings& after, std::string* why);

// A token for a command line that no other process carries, on this bed or another one side by side:
// Windows process ids repeat across wineservers, a GUID does not.
std::string UniqueToken(const std::string& prefix);

// Wine runs each Windows process as a Unix process whose command line is the Windows one: the Unix
// pid of the process whose command line contains token (see UniqueToken), or 0.
DWORD FindUnixProcess(const std::string& token);

// What a process used while it was left alone for restMs: its CPU time and its wake-ups (the
// context switches of its Unix process). A figure that could not be read is -1, and why says why.
struct RestCost
{
    double cpuMs;
    long long wakeups;
    std::string why;
};
RestCost MeasureRest(DWORD processId, DWORD unixPid, DWORD restMs);

// The working set: the process's memory that is resident right now.
SIZE_T ResidentBytes(HANDLE process);
// The memory the process has committed for itself, resident or not.
SIZE_T PrivateBytes(HANDLE process);

// The handles open in the process, this one (GetCurrentProcess()) included. Wine's
// GetProcessHandleCount reports 0, so each handle value is tried instead: a value that
// DuplicateHandle can copy is an open handle.
DWORD CountHandles(HANDLE process);

// Views of sections mapped into this process.
size_t CountMappedViews();
