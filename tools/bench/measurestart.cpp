// How long a start takes, to the moment the program's loop waits for input: from CreateProcess, and
// from the program's entry point.
#include "measuring.h"

void MeasureStart(int runs, const std::vector<TrayProgram>& trays)
{
    WarmUp(trays);
    std::vector<double> wall[2], own[2];
    for (int run = 0; run < runs; ++run) {
        // The orders ABBA and BAAB in turn keep a drift of the machine's load from favouring either.
        int order[4] = {run % 2, 1 - run % 2, 1 - run % 2, run % 2};
        for (int k = 0; k < 4; ++k) {
            int i = order[k];
            Program plain;
            HWND window = StartTray(plain, trays[i], false, false);
            wall[i].push_back(plain.readyAt - plain.startedAt);
            plain.Close(window);
        }
        for (int k = 0; k < 4; ++k) {
            int i = order[k];
            Program debugged;
            HWND window = StartTray(debugged, trays[i], true, false);
            own[i].push_back(debugged.readyAt - debugged.entryAt);
            debugged.Close(window);
        }
    }
    Print("start.wall.ms", Median(wall[0]), Median(wall[1]));
    Print("start.own.ms", Median(own[0]), Median(own[1]));
}
