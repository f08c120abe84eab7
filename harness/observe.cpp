/*
 * Reads per-thread figures of another process: CPU time through Windows thread handles, and
 * context switches through the /proc files of its Unix process. Growth compares two such readings
 * and gives -1 with a reason when a thread vanished or nothing could be read. MeasureRest takes
 * both kinds of reading around a sleep. UniqueToken and FindUnixProcess tie a Windows process to
 * its Unix pid through a GUID on its command line. The rest read memory counters, count another
 * process's handles by trying each value, and count the views mapped into this process.
 */
#include "observe.h"
#include <objbase.h>
#include <psapi.h>
#include <stdio.h>
#include <tlhelp32.h>
#include <stdlib.h>
#include <string.h>
#include "handles.h"
#include "process.h"

namespace {

double FileTimeMs(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts 100 ns units, 10000 to the millisecond: 25,000,000 is 2500 ms.
    return value.QuadPart / 10000.0;
}

// Files under /proc report a size of 0, so they are read until the end.
std::string ReadUnixFile(const std::string& unixPath)
{
    unique_hfile file(CreateFileA(ToWindowsPath(unixPath).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    // Reads 4096 bytes at a time until ReadFile returns 0 bytes; a file that cannot be opened
    // gives an empty string.
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read)
        text.append(buffer, read);
    return text;
}

// The numeric entries of a /proc directory: processes, or a process's threads.
template <typename Visit> void ForEachNumberedEntry(const std::string& unixDirectory, Visit visit)
{
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(ToWindowsPath(unixDirectory + "/*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        char* end = nullptr;
        unsigned long number = strtoul(entry.cFileName, &end, 10);
        // Only names made wholly of digits and not zero count, so ".", ".." and "self" are
        // skipped. A visit that returns false ends the listing.
        if (number && !*end && !visit(static_cast<DWORD>(number)))
            break;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

long long StatusField(const std::string& status, const char* name)
{
    size_t at = status.find(name);
    // Parses the number after the first match of name; atoll skips the tab before it. A missing
    // field gives -1. For example, "\nvoluntary_ctxt_switches:\t42" gives 42.
    return at == std::string::npos ? -1 : atoll(status.c_str() + at + strlen(name));
}

} // namespace

ThreadReadings ThreadCpuMs(DWORD processId)
{
    ThreadReadings readings;
    // A snapshot that failed is INVALID_HANDLE_VALUE, as a file is.
    unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return readings;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    // The snapshot holds every thread of the system, so each one is filtered by owner.
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        // A thread that ended since the snapshot is left out, as one that ended before it.
        unique_handle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        FILETIME created, exited, kernel, user;
        if (thread && GetThreadTimes(thread.get(), &created, &exited, &kernel, &user))
            readings[entry.th32ThreadID] = FileTimeMs(kernel) + FileTimeMs(user);
    }
    return readings;
}

double Growth(const ThreadReadings& before, const ThreadReadings& after, std::string* why)
{
    if (before.empty() || after.empty()) {
        *why = std::string("no thread could be read ") + (before.empty() ? "before" : "after");
        return -1;
    }
    double total = 0;
    for (const auto& [thread, figure] : after) {
        auto earlier = before.find(thread);
        // A thread only in after counts whole. For example, before {1: 10, 2: 5} and after {1: 14,
        // 2: 5, 3: 2} give 4 + 0 + 2 = 6.
        total += earlier == before.end() ? figure : figure - earlier->second;
    }
    // Checked after the sum, so a thread that ended in between turns any total into -1.
    for (const auto& [thread, figure] : before) {
        if (!after.count(thread)) {
            *why = "thread " + std::to_string(thread) + " ended in between, and what it used went with it";
            return -1;
        }
    }
    return total;
}

RestCost MeasureRest(DWORD processId, DWORD unixPid, DWORD restMs)
{
    // Both kinds of reading are taken right before the sleep and right after it, and the process
    // is not touched in between.
    ThreadReadings cpuBefore = ThreadCpuMs(processId);
    ThreadReadings switchesBefore = ThreadSwitches(unixPid);
    Sleep(restMs);
    ThreadReadings cpuAfter = ThreadCpuMs(processId);
    ThreadReadings switchesAfter = ThreadSwitches(unixPid);
    std::string cpuWhy, switchesWhy;
    RestCost cost;
    cost.cpuMs = Growth(cpuBefore, cpuAfter, &cpuWhy);
    // The cast keeps -1 as -1.
    cost.wakeups = static_cast<long long>(Growth(switchesBefore, switchesAfter, &switchesWhy));
    if (!cpuWhy.empty())
        cost.why = "CPU time: " + cpuWhy;
    if (!switchesWhy.empty())
        cost.why += (cost.why.empty() ? "" : "; ") + std::string("context switches: ") + switchesWhy;
    return cost;
}

std::string UniqueToken(const std::string& prefix)
{
    GUID guid = {};
    HRESULT made = CoCreateGuid(&guid);
    // Never seen to fail; if it did, the token says so in every message that names it.
    if (FAILED(made))
        return prefix + "-no-guid-" + std::to_string(static_cast<unsigned long>(made));
    char text[40] = {};
    // 8-4-4-4-12 hexadecimal digits: 36 characters and the terminator fit in 40.
    snprintf(text, sizeof(text), "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
             guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return prefix + "-" + text;
}

DWORD FindUnixProcess(const std::string& token)
{
    DWORD found = 0;
    ForEachNumberedEntry("/proc", [&](DWORD pid) {
        std::string commandLine = ReadUnixFile("/proc/" + std::to_string(pid) + "/cmdline");
        if (commandLine.find(token) != std::string::npos)
            found = pid;
        // Stops the listing at the first pid whose command line holds token. The arguments in
        // cmdline are separated by NULs, so token must lie within one argument.
        return found == 0;
    });
    return found;
}

ThreadReadings ThreadSwitches(DWORD unixPid)
{
    ThreadReadings readings;
    const std::string tasks = "/proc/" + std::to_string(unixPid) + "/task";
    ForEachNumberedEntry(tasks, [&](DWORD tid) {
        // A thread that ended since the folder was listed has no status any more: left out, as one
        // that ended before.
        std::string status = ReadUnixFile(tasks + "/" + std::to_string(tid) + "/status");
        // The leading newline keeps "\nvoluntary" from matching inside "\nnonvoluntary".
        long long voluntary = StatusField(status, "\nvoluntary_ctxt_switches:");
        long long involuntary = StatusField(status, "\nnonvoluntary_ctxt_switches:");
        // A missing status, or one without both fields, leaves the thread out.
        if (voluntary >= 0 && involuntary >= 0)
            readings[tid] = static_cast<double>(voluntary + involuntary);
        return true;
    });
    return readings;
}

SIZE_T ResidentBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    // A failed query gives 0.
    return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.WorkingSetSize : 0;
}

SIZE_T PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    // PagefileUsage is the private memory the process has committed.
    return GetProcessMemoryInfo(process, &counters, sizeof(counters)) ? counters.PagefileUsage : 0;
}

DWORD CountHandles(HANDLE process)
{
    // Handle values are multiples of four, handed out from the lowest free one, so the open ones lie
    // close together; a long run of closed values means the table has ended.
    const DWORD kEndOfTable = 1024;
    DWORD count = 0;
    DWORD closedInARow = 0;
    // Starts at 4 and stops after 1024 failed values in a row. With handles at 4, 8 and 12 the
    // count is 3, after tries up to 4108. A process handle without duplicate access fails every
    // value and gives 0.
    for (ULONG_PTR value = 4; closedInARow < kEndOfTable; value += 4) {
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                            DUPLICATE_SAME_ACCESS)) {
            CloseHandle(copy);
            ++count;
            closedInARow = 0;
        } else {
            ++closedInARow;
        }
    }
    return count;
}

size_t CountMappedViews()
{
    size_t views = 0;
    MEMORY_BASIC_INFORMATION info;
    const BYTE* address = nullptr;
    while (VirtualQuery(address, &info, sizeof(info)) == sizeof(info)) {
        // Only the region that starts an allocation counts, so a view split into several regions
        // counts once.
        if (info.Type == MEM_MAPPED && info.BaseAddress == info.AllocationBase)
            ++views;
        const BYTE* next = static_cast<const BYTE*>(info.BaseAddress) + info.RegionSize;
        // The next address does not grow when the walk wraps past the top of the address space.
        if (next <= address)
            break;
        address = next;
    }
    return views;
}
