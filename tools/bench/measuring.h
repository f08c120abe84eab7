// What the bench's measurements share: the clock, the median, the figures' output, and the programs
// the bench starts and watches. Each measurement has a file of its own (measureNAME.cpp).
#pragma once
#include <windows.h>
#include <string>
#include <vector>
#include "messagepump.h"
#include "process.h"
#include "shellicon.h"
#include "standin.h"
#include "windowlookup.h"

// The programs' own part (VornTray's broadcast may wait 5 s for a hung window; InstallZel pauses
// kPausesWithServerMs) and the machine's (Wine starting and ending a process, a busy machine).
extern const DWORD kTimeoutMs;
// Time for the messages a start or a switch leaves behind to be handled before memory is read.
const DWORD kSettleMs = 500;

// A QueryPerformanceCounter reading in milliseconds.
double CounterMs(LONGLONG count);
double Now();
double Median(std::vector<double> values);
// Ends the measurement with exit code 1 and what went wrong on stderr.
[[noreturn]] void Fail(const char* what, const std::string& detail = "");
// One line "figure<TAB>program<TAB>baseline".
void Print(const char* figure, double program, double baseline);
// A figure that has no counterpart in the baseline.
void Print(const char* figure, double value);

// A program the bench starts, with the moments of its life it can observe.
class Program
{
public:
    // With toEntry the program runs under the debugger up to its entry point and is let go there.
    void Start(const std::string& commandLine, bool toEntry)
    {
        m_commandLine = commandLine;
        StartOptions options;
        options.runToEntry = toEntry;
        startedAt = Now();
        if (!m_process.Start(commandLine, options))
            Fail("the program did not start", m_process.StartError());
        if (toEntry)
            entryAt = CounterMs(m_process.EntryCounter());
    }

    // Returns once the program's message loop waits for input. With pump, this thread's windows are
    // served meanwhile, at some cost in precision; without, the wait is exact.
    void WaitReady(bool pump)
    {
        double end = Now() + kTimeoutMs;
        DWORD result;
        while ((result = WaitForInputIdle(Handle(), pump ? 0 : kTimeoutMs)) == WAIT_TIMEOUT && Now() < end)
            PumpMessagesFor(10);
        readyAt = Now();
        if (result != 0)
            Fail("the program never waited for input", m_commandLine);
    }

    // The program's top-level window of that class, waited for up to timeoutMs.
    HWND Window(const char* className, DWORD timeoutMs = 0)
    {
        HWND window = timeoutMs ? WaitForProcessWindow(className, Id(), timeoutMs) : FindProcessWindow(className, Id());
        if (!window)
            Fail("no window of class", className);
        return window;
    }

    void ExpectIcon(HWND owner)
    {
        if (!IconInNotificationArea(owner))
            Fail("the shell does not know the icon", m_commandLine);
    }

    // Waits for the end, serving this thread's windows meanwhile; returns the exit code.
    DWORD WaitExit()
    {
        DWORD exitCode = m_process.Wait(kTimeoutMs);
        exitedAt = Now();
        if (exitCode == STILL_ACTIVE)
            Fail("the program did not end", m_commandLine);
        return exitCode;
    }

    void Close(HWND window)
    {
        PostMessageA(window, WM_CLOSE, 0, 0);
        if (WaitExit() != 0)
            Fail("the program ended with an error", m_commandLine);
    }

    HANDLE Handle() const { return m_process.Handle(); }
    DWORD Id() const { return m_process.Id(); }

    double startedAt = 0, entryAt = 0, readyAt = 0, exitedAt = 0;
    std::string token;

private:
    ChildProcess m_process;
    std::string m_commandLine;
};

struct TrayProgram
{
    std::string path;
    const char* className;
};

// Starts the program and returns its main window once the loop waits and the shell has the icon.
HWND StartTray(Program& program, const TrayProgram& tray, bool toEntry, bool pump);
// A start and an exit of each program before measuring.
void WarmUp(const std::vector<TrayProgram>& trays);

// The stand-in, whose log tells the requests it answered; the bench's measurement fails without it.
class StandIn
{
public:
    explicit StandIn(const std::string& path) : m_server(path)
    {
        if (!m_server.Start())
            Fail("the ACPI server stand-in did not start", m_server.StartError());
    }

    // When each request logged so far came, in ms.
    std::vector<double> RequestTimes() const
    {
        std::vector<double> times;
        for (const LoggedRecord& request : m_server.Requests())
            times.push_back(request.tick);
        return times;
    }

private:
    AcpiServerStandIn m_server;
};

// The measurements, each printing its figures. trays holds VornTray and the baseline, in that order.
void MeasureStart(int runs, const std::vector<TrayProgram>& trays);
void MeasureIdle(int runs, DWORD seconds, const std::vector<TrayProgram>& trays);
void MeasureSwitch(int runs, int count, const std::vector<TrayProgram>& trays);
void MeasureInstallZel(int runs, const std::string& installZel, const std::string& acpiServer,
                       const TrayProgram& baseline);
void MeasureExchange(int runs, int count, const std::string& acpiServer);
