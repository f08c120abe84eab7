// What a mode switch costs: its time, and the memory and handles the programs hold before and after.
#include "measuring.h"
#include "display.h"
#include "displaychangelistener.h"
#include "observe.h"

namespace {

double TimedCommand(HWND window, WPARAM command)
{
    double start = Now();
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutA(window, WM_COMMAND, command, 0, SMTO_NORMAL, kTimeoutMs, &ignored))
        Fail("a command was not answered");
    return Now() - start;
}

// The mode change and broadcast as VornTray makes them, made by the bench itself: what the platform
// costs without VornTray around it.
double PlatformSwitch(DWORD height)
{
    double start = Now();
    DEVMODEA mode;
    if (ChangeFirstDisplayMode(800, height, 0, &mode) != DISP_CHANGE_SUCCESSFUL)
        Fail("the bench's own mode change was refused");
    SendMessageTimeoutA(HWND_BROADCAST, WM_DISPLAYCHANGE, mode.dmBitsPerPel, MAKELPARAM(800, height),
                        SMTO_ABORTIFHUNG, kTimeoutMs, nullptr);
    return Now() - start;
}

void ExpectBroadcast(const DisplayChangeListener& listener, LPARAM expected, int n)
{
    for (const DisplayChangeListener::Broadcast& broadcast : listener.Seen())
        if (broadcast.lParam == expected)
            return;
    Fail("a mode switch came without its broadcast", std::to_string(n));
}

} // namespace

// Both programs run side by side; VornTray switches the display COUNT times and the baseline gets
// the same commands, which it ignores, while it sees the same mode changes. Then the bench makes
// the same changes itself and counts the handles they leave in its own process: what Wine keeps.
void MeasureSwitch(int runs, int count, const std::vector<TrayProgram>& trays)
{
    DisplayChangeListener listener;
    WarmUp(trays);
    std::vector<double> switchMs[2], residentStart[2], residentAfter[2], handlesStart[2], handlesAfter[2];
    // Handles after the first switch: a process's first mode change also opens what Wine keeps for
    // every later one, so the handles that each further change adds are compared.
    std::vector<double> handlesFirst, platformMs, platformHandles;
    for (int run = 0; run < runs; ++run) {
        Program programs[2];
        HWND windows[2];
        for (int i = 0; i < 2; ++i)
            windows[i] = StartTray(programs[i], trays[i], false, true);
        PumpMessagesFor(kSettleMs);
        for (int i = 0; i < 2; ++i) {
            residentStart[i].push_back(ResidentBytes(programs[i].Handle()) / 1024.0);
            handlesStart[i].push_back(CountHandles(programs[i].Handle()));
        }
        for (int n = 0; n < count; ++n) {
            // From the saved 800 x 480 up to 800 x 600 and back, ending where it began.
            bool up = n % 2 == 0;
            listener.Clear();
            switchMs[0].push_back(TimedCommand(windows[0], up ? IDM_LCD_800X600 : IDM_LCD_800X480));
            // The broadcast is sent inside the command, so it has arrived when the command returns.
            ExpectBroadcast(listener, MAKELPARAM(800, up ? 600 : 480), n);
            switchMs[1].push_back(TimedCommand(windows[1], up ? IDM_LCD_800X600 : IDM_LCD_800X480));
            if (n == 0)
                handlesFirst.push_back(CountHandles(programs[0].Handle()));
        }
        PumpMessagesFor(kSettleMs);
        for (int i = 0; i < 2; ++i) {
            residentAfter[i].push_back(ResidentBytes(programs[i].Handle()) / 1024.0);
            handlesAfter[i].push_back(CountHandles(programs[i].Handle()));
            programs[i].Close(windows[i]);
        }

        DWORD platformFirst = 0;
        for (int n = 0; n < count; ++n) {
            bool up = n % 2 == 0;
            listener.Clear();
            platformMs.push_back(PlatformSwitch(up ? 600 : 480));
            ExpectBroadcast(listener, MAKELPARAM(800, up ? 600 : 480), n);
            if (n == 0)
                platformFirst = CountHandles(GetCurrentProcess());
        }
        platformHandles.push_back(CountHandles(GetCurrentProcess()) - platformFirst);
    }
    Print("switch.ms", Median(switchMs[0]), Median(switchMs[1]));
    Print("resident.start.kib", Median(residentStart[0]), Median(residentStart[1]));
    Print("resident.switched.kib", Median(residentAfter[0]), Median(residentAfter[1]));
    Print("handles.start", Median(handlesStart[0]), Median(handlesStart[1]));
    Print("handles.switched", Median(handlesAfter[0]), Median(handlesAfter[1]));
    Print("handles.first", Median(handlesFirst));
    Print("platform.switch.ms", Median(platformMs));
    Print("platform.handles.later", Median(platformHandles));
}
