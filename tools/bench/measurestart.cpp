// How long a start takes, to the moment the program's loop waits for input: from CreateProcess, and
// from the program's entry point.
#include "measuring.h"

namespace {

// One start of each program in the given order: timed from CreateProcess, or from the entry point.
void StartInOrder(const int (&order)[4], const std::vector<TrayProgram>& trays, bool toEntry,
                  std::vector<double> (&samples)[2])
{
    for (int i : order) {
        Program program;
        HWND window = StartTray(program, trays[i], toEntry, false);
        samples[i].push_back(program.readyAt - (toEntry ? program.entryAt : program.startedAt));
        program.Close(window);
    }
}

} // namespace

void MeasureStart(int runs, const std::vector<TrayProgram>& trays)
{
    WarmUp(trays);
    std::vector<double> wall[2], own[2];
    for (int run = 0; run < runs; ++run) {
        // The orders ABBA and BAAB in turn keep a drift of the machine's load from favouring either.
        int order[4] = {run % 2, 1 - run % 2, 1 - run % 2, run % 2};
        StartInOrder(order, trays, false, wall);
        StartInOrder(order, trays, true, own);
    }
    Print("start.wall.ms", Median(wall[0]), Median(wall[1]));
    Print("start.own.ms", Median(own[0]), Median(own[1]));
}
