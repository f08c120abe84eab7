// What the programs use while nobody sends them anything: CPU time and wake-ups.
#include "measuring.h"
#include "observe.h"

namespace {

struct Load
{
    ThreadReadings cpuMs;
    ThreadReadings switches;
};

Load ReadLoad(const Program& program, DWORD unixPid)
{
    return {ThreadCpuMs(program.Id()), ThreadSwitches(unixPid)};
}

// What a program's threads used between two readings; a figure that cannot be known ends the bench.
double Used(const ThreadReadings& before, const ThreadReadings& after, const char* what, const Program& program)
{
    std::string why;
    double used = Growth(before, after, &why);
    if (used < 0)
        Fail(what, program.token + ": " + why);
    return used;
}

} // namespace

void MeasureIdle(int runs, DWORD seconds, const std::vector<TrayProgram>& trays)
{
    WarmUp(trays);
    std::vector<double> cpu[2], wakeups[2];
    for (int run = 0; run < runs; ++run) {
        // Both idle side by side through the same seconds.
        Program programs[2];
        HWND windows[2];
        DWORD unixPids[2];
        for (int i = 0; i < 2; ++i) {
            windows[i] = StartTray(programs[i], trays[i], false, false);
            unixPids[i] = FindUnixProcess(programs[i].token);
            if (!unixPids[i])
                Fail("no Unix process for", programs[i].token);
        }
        Sleep(kSettleMs);
        Load before[2] = {ReadLoad(programs[0], unixPids[0]), ReadLoad(programs[1], unixPids[1])};
        Sleep(seconds * 1000);
        for (int i = 0; i < 2; ++i) {
            Load after = ReadLoad(programs[i], unixPids[i]);
            cpu[i].push_back(Used(before[i].cpuMs, after.cpuMs, "cannot read the CPU time of", programs[i]));
            wakeups[i].push_back(Used(before[i].switches, after.switches, "cannot read the context switches of",
                                      programs[i]));
        }
        for (int i = 0; i < 2; ++i)
            programs[i].Close(windows[i]);
    }
    Print("idle.cpu.ms", Median(cpu[0]), Median(cpu[1]));
    Print("idle.wakeups", Median(wakeups[0]), Median(wakeups[1]));
}
