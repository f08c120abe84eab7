// A whole InstallZel run against the ACPI server stand-in, beside the baseline's shortest life.
#include "measuring.h"

namespace {

struct ClientRun
{
    double ms;
    // From the register request to the unregister request, as the stand-in saw them.
    double firstToLastRequestMs;
};

// One full run of InstallZel: from CreateProcess (or its entry point) to its end, with its ten requests.
ClientRun RunInstallZel(const std::string& path, bool toEntry, const StandIn& server)
{
    const size_t kRequestsPerRun = 10;
    size_t before = server.RequestTimes().size();
    Program client;
    client.Start("\"" + path + "\"", toEntry);
    if (client.WaitExit() != 0)
        Fail("InstallZel ended with an error");
    std::vector<double> times = server.RequestTimes();
    if (times.size() - before != kRequestsPerRun)
        Fail("InstallZel did not send its ten requests", std::to_string(times.size() - before));
    return {client.exitedAt - (toEntry ? client.entryAt : client.startedAt), times.back() - times[before]};
}

// The baseline's shortest life: started, closed as soon as its loop waits, ended.
double RunBaseline(const TrayProgram& baseline, bool toEntry)
{
    Program program;
    HWND window = StartTray(program, baseline, toEntry, false);
    program.Close(window);
    return program.exitedAt - (toEntry ? program.entryAt : program.startedAt);
}

} // namespace

void MeasureInstallZel(int runs, const std::string& installZel, const std::string& acpiServer,
                       const TrayProgram& baseline)
{
    StandIn server(acpiServer);
    RunInstallZel(installZel, false, server);
    RunBaseline(baseline, false);
    std::vector<double> wall[2], own[2], requests;
    for (int run = 0; run < runs; ++run) {
        ClientRun plain = RunInstallZel(installZel, false, server);
        wall[0].push_back(plain.ms);
        requests.push_back(plain.firstToLastRequestMs);
        own[0].push_back(RunInstallZel(installZel, true, server).ms);
        wall[1].push_back(RunBaseline(baseline, false));
        own[1].push_back(RunBaseline(baseline, true));
    }
    Print("installzel.wall.ms", Median(wall[0]), Median(wall[1]));
    Print("installzel.own.ms", Median(own[0]), Median(own[1]));
    Print("installzel.requests.ms", Median(requests));
}
