// VornTray at rest costs nothing: with nobody sending it anything, its one thread waits in
// GetMessage and is never switched in, so it uses no CPU time. The short form of what scripts/bench
// measures over 30 s.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "messagepump.h"
#include "observe.h"
#include "handles.h"
#include "process.h"
#include "savedmode.h"
#include "shellicon.h"
#include "windowlookup.h"

namespace {

// VornTray's start does nothing that takes time of its own here; the bound is Wine's start.
const DWORD kTimeoutMs = MachineMs(15000);
// Messages left over from the start are handled before the rest begins.
const DWORD kSettleMs = 1000;
const DWORD kRestMs = 8000;
const UINT kTickMs = 500;

// What the process used while the test left it alone for kRestMs, once its start has settled.
RestCost SettleAndMeasureRest(const ChildProcess& child, const std::string& token)
{
    Sleep(kSettleMs);
    DWORD unixPid = FindUnixProcess(token);
    EXPECT_NE(unixPid, 0u) << "no Unix process carries " << token;
    RestCost rest = MeasureRest(child.Id(), unixPid, kRestMs);
    EXPECT_GE(rest.wakeups, 0) << "cannot read the context switches: " << rest.why;
    EXPECT_GE(rest.cpuMs, 0) << "cannot read the CPU time: " << rest.why;
    return rest;
}

// The child role of the control test: a thread that a timer wakes twice a second.
int Tick()
{
    SetTimer(nullptr, 0, kTickMs, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}

// The events by which the child role below and the test take turns; named after the test's token.
HANDLE TurnEvent(const std::string& token, const char* turn)
{
    return CreateEventA(nullptr, TRUE, FALSE, (token + "-" + turn).c_str());
}

// The second thread of the child role below: says it runs, waits for "go" and ends.
DWORD WINAPI EndingThread(void* token)
{
    const std::string& name = *static_cast<std::string*>(token);
    unique_handle ready(TurnEvent(name, "ready")), go(TurnEvent(name, "go"));
    SetEvent(ready.get());
    return WaitForSingleObject(go.get(), INFINITE);
}

// The child role of the test of an ending thread: once its second thread has ended, it says so and
// waits to be ended.
int ThreadThatEnds(std::string token)
{
    unique_handle thread(CreateThread(nullptr, 0, EndingThread, &token, 0, nullptr));
    WaitForSingleObject(thread.get(), INFINITE);
    unique_handle ended(TurnEvent(token, "ended"));
    SetEvent(ended.get());
    Sleep(INFINITE);
    return 0;
}

} // namespace

class Idle : public ::testing::Test
{
protected:
    // A saved mode that is no panel mode: the start leaves the display alone, so no mode change
    // sends late messages into the rest.
    void SetUp() override { StoreMode(1024, 768); }
    void TearDown() override { RemoveSettings(); }
};

TEST_F(Idle, VornTrayUsesNoCpuAndNeverWakesUp)
{
    ChildProcess tray;
    std::string token = UniqueToken("idle");
    ASSERT_TRUE(tray.Start(ToWindowsPath(VORNTRAY_EXE) + " " + token)) << tray.StartError();
    HWND main = WaitForProcessWindow(kVornTrayClass, tray.Id(), kTimeoutMs);
    ASSERT_NE(main, nullptr) << "no main window";
    ASSERT_TRUE(PumpUntil([&] { return WaitForInputIdle(tray.Handle(), 0) == 0; }, kTimeoutMs));

    RestCost rest = SettleAndMeasureRest(tray, token);
    EXPECT_EQ(rest.cpuMs, 0) << "CPU time used at rest";
    EXPECT_EQ(rest.wakeups, 0) << "wake-ups at rest: a timer or polling";

    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(tray.Wait(kTimeoutMs), 0u);
}

// The measurement itself sees a program that a timer keeps waking.
TEST(IdleMeasurement, SeesTheWakeUpsOfATimer)
{
    ChildProcess ticker;
    std::string token = UniqueToken("idle");
    ASSERT_TRUE(ticker.Start("\"" + SelfPath() + "\" --tick " + token)) << ticker.StartError();
    RestCost rest = SettleAndMeasureRest(ticker, token);
    EXPECT_GE(rest.wakeups, static_cast<long long>(kRestMs / kTickMs)) << "the timer's wake-ups were missed";
}

// A thread that ends between two readings takes its figures with it: the sum of the threads' figures
// would drop, so what the threads used in between is unknown, and the measurement says which
// thread, rather than a figure that is too low or negative.
TEST(IdleMeasurement, AThreadThatEndsInBetweenMakesTheFiguresUnknown)
{
    std::string token = UniqueToken("idle");
    unique_handle ready(TurnEvent(token, "ready")), go(TurnEvent(token, "go")), ended(TurnEvent(token, "ended"));
    ChildProcess child;
    ASSERT_TRUE(child.Start("\"" + SelfPath() + "\" --thread-ends " + token)) << child.StartError();
    ASSERT_EQ(WaitForSingleObject(ready.get(), kTimeoutMs), WAIT_OBJECT_0) << "the child's thread did not start";
    DWORD unixPid = FindUnixProcess(token);
    ASSERT_NE(unixPid, 0u) << "no Unix process carries " << token;
    ThreadReadings cpuBefore = ThreadCpuMs(child.Id());
    ThreadReadings switchesBefore = ThreadSwitches(unixPid);
    SetEvent(go.get());
    ASSERT_EQ(WaitForSingleObject(ended.get(), kTimeoutMs), WAIT_OBJECT_0) << "the child's thread did not end";

    std::string why;
    EXPECT_EQ(Growth(cpuBefore, ThreadCpuMs(child.Id()), &why), -1) << "CPU time";
    EXPECT_NE(why.find("ended"), std::string::npos) << why;
    why.clear();
    EXPECT_EQ(Growth(switchesBefore, ThreadSwitches(unixPid), &why), -1) << "context switches";
    EXPECT_NE(why.find("ended"), std::string::npos) << why;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--tick") == 0)
        return Tick();
    if (argc >= 3 && strcmp(argv[1], "--thread-ends") == 0)
        return ThreadThatEnds(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
