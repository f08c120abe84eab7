#include "measuring.h"
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include "observe.h"

const DWORD kTimeoutMs = 5000 + MachineMs(15000);

double CounterMs(LONGLONG count)
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value;
    }();
    return count * 1000.0 / frequency.QuadPart;
}

double Now()
{
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return CounterMs(count.QuadPart);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void Fail(const char* what, const std::string& detail)
{
    fprintf(stderr, "footprint: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    exit(1);
}

void Print(const char* figure, double program, double baseline)
{
    printf("%s\t%.3f\t%.3f\n", figure, program, baseline);
    fflush(stdout);
}

void Print(const char* figure, double value)
{
    printf("%s\t%.3f\t-\n", figure, value);
    fflush(stdout);
}

// Starts the program and returns its main window once the loop waits and the shell has the icon.
// Its command line carries a token that no other process has, by which its Unix process is found;
// the programs ignore their command line.
HWND StartTray(Program& program, const TrayProgram& tray, bool toEntry, bool pump)
{
    program.token = UniqueToken("footprint");
    program.Start("\"" + tray.path + "\" " + program.token, toEntry);
    program.WaitReady(pump);
    HWND window = program.Window(tray.className);
    program.ExpectIcon(window);
    return window;
}

// A start and an exit of each program before measuring: the first start after a new prefix or a
// new build is slower, and a display that is not yet in the saved mode is switched by it.
void WarmUp(const std::vector<TrayProgram>& trays)
{
    for (const TrayProgram& tray : trays) {
        Program program;
        program.Close(StartTray(program, tray, false, true));
    }
}
