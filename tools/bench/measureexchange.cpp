#include "measuring.h"
#include "serverexchange.h"

// One exchange as InstallZel makes it at unregistration (look-up and request through the block),
// beside the same look-up and a bare message to the same window, each timed over COUNT in a row.
void MeasureExchange(int runs, int count, const std::string& acpiServer)
{
    StandIn server(acpiServer);
    std::vector<double> exchange, bare;
    for (int run = 0; run < runs; ++run) {
        size_t before = server.RequestTimes().size();
        double start = Now();
        for (int n = 0; n < count; ++n)
            UnregisterFromServer();
        exchange.push_back((Now() - start) * 1000 / count);
        if (server.RequestTimes().size() - before != static_cast<size_t>(count))
            Fail("the stand-in did not get every request");

        start = Now();
        for (int n = 0; n < count; ++n) {
            DWORD_PTR ignored = 0;
            HWND window = FindWindowW(kServerClassName, nullptr);
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kTimeoutMs, &ignored);
        }
        bare.push_back((Now() - start) * 1000 / count);
    }
    Print("exchange.us", Median(exchange), Median(bare));
}
