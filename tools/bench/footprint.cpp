// The bench's measurements: VornTray, InstallZel and the request exchange, each beside the same
// figure of a baseline, printed as lines "figure<TAB>program<TAB>baseline" for scripts/bench.
//
//   footprint start RUNS VORNTRAY BASELINE
//   footprint idle RUNS SECONDS VORNTRAY BASELINE
//   footprint switch RUNS COUNT VORNTRAY BASELINE
//   footprint installzel RUNS INSTALLZEL ACPISERVER BASELINE
//   footprint exchange RUNS COUNT ACPISERVER
//
// Paths are Windows paths. Each figure is the median over RUNS. A run that goes wrong (a program that
// does not start, an icon the shell does not know, a mode switch without its broadcast, a client run
// without its ten requests) ends the measurement with exit code 1 and a message on stderr.
//
// Under Wine much of a start passes before the program's own code runs: Wine sets up a Unix process
// and loads its own DLLs, which Windows does in a fraction of the time. So each start is measured
// twice: from CreateProcess, and from the moment the program's own code begins at its entry point,
// which the bench finds by running the program under the debugger up to a breakpoint there.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "measuring.h"

namespace {

const char kBaselineClass[] = "VORNBASELINE";

// Wine's notification area is a window that is hidden when its last icon goes, and hiding a window
// on a display without a window manager waits two seconds for one to answer; meanwhile the desktop
// does not answer and no process can start. So every end of VornTray (which leaves its icon, for the
// shell to drop when the window is gone) would stall the next start. A real shell always has icons
// of others; the bench keeps one of its own, on a message-only window, for its whole run.
class KeeperIcon
{
public:
    KeeperIcon()
    {
        m_icon.cbSize = sizeof(m_icon);
        m_icon.hWnd = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        m_icon.uID = 1;
        m_icon.uFlags = NIF_ICON;
        m_icon.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        if (!m_icon.hWnd || !Shell_NotifyIconA(NIM_ADD, &m_icon))
            Fail("cannot add the bench's own icon");
    }
    ~KeeperIcon() { Shell_NotifyIconA(NIM_DELETE, &m_icon); }

private:
    NOTIFYICONDATAA m_icon = {};
};

int Usage()
{
    fprintf(stderr, "usage: footprint start RUNS VORNTRAY BASELINE\n"
                    "       footprint idle RUNS SECONDS VORNTRAY BASELINE\n"
                    "       footprint switch RUNS COUNT VORNTRAY BASELINE\n"
                    "       footprint installzel RUNS INSTALLZEL ACPISERVER BASELINE\n"
                    "       footprint exchange RUNS COUNT ACPISERVER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || atoi(argv[2]) < 1)
        return Usage();
    std::string what = argv[1];
    int runs = atoi(argv[2]);
    KeeperIcon keeper;
    auto trays = [&](int at) {
        return std::vector<TrayProgram>{{argv[at], kVornTrayClass}, {argv[at + 1], kBaselineClass}};
    };
    if (what == "start" && argc == 5)
        MeasureStart(runs, trays(3));
    else if (what == "idle" && argc == 6)
        MeasureIdle(runs, strtoul(argv[3], nullptr, 10), trays(4));
    else if (what == "switch" && argc == 6)
        MeasureSwitch(runs, atoi(argv[3]), trays(4));
    else if (what == "installzel" && argc == 6)
        MeasureInstallZel(runs, argv[3], argv[4], {argv[5], kBaselineClass});
    else if (what == "exchange" && argc == 5)
        MeasureExchange(runs, atoi(argv[3]), argv[4]);
    else
        return Usage();
    return 0;
}
