#include "trayfixture.h"
#include <cstdio>
#include "hiddenwindow.h"
#include "messagepump.h"
#include "popupmenu.h"
#include "savedmode.h"
#include "shellstandin.h"
#include "windowlookup.h"

DisplayMode CurrentDisplayMode()
{
    DWORD exitCode = 0;
    std::string output = RunAndCapture(ToWindowsPath(DISPLAYMODE_EXE), &exitCode);
    DisplayMode mode;
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_EQ(sscanf(output.c_str(), "%ux%u %u", &mode.width, &mode.height, &mode.bitsPerPixel), 3) << output;
    return mode;
}

void SetDisplayMode(unsigned width, unsigned height, unsigned frequency)
{
    // Now and then Wine refuses a change made right after another process has ended, for a few seconds
    // once (seen in a full run: five tries over 3.6 s all refused); trying again until a bound tells
    // that from a mode that is really missing.
    const std::string command = ToWindowsPath(DISPLAYMODE_EXE) + " set " + std::to_string(width) + " "
                                + std::to_string(height) + " " + std::to_string(frequency);
    DWORD exitCode = 1;
    std::string output;
    const bool changed = PumpUntil([&] {
        output = RunAndCapture(command, &exitCode);
        return exitCode == 0;
    }, MachineMs(15000));
    ASSERT_TRUE(changed) << output;
}

namespace {

// Where the tests keep what they measured of the platform: the prefix is the test bed's own, so the
// count below is measured once per bed instead of in every test's process.
const char kPlatformFactsKey[] = "Software\\VornTests";
const char kBroadcastsPerChangeValue[] = "PlatformBroadcastsPerChange";

} // namespace

size_t PlatformBroadcastsPerChange()
{
    DWORD count = 0;
    DWORD size = sizeof(count);
    if (RegGetValueA(HKEY_CURRENT_USER, kPlatformFactsKey, kBroadcastsPerChangeValue, RRF_RT_REG_DWORD, nullptr, &count,
                     &size) == ERROR_SUCCESS)
        return count;
    // The platform's broadcasts are sent, not posted: each has been answered here by the time
    // SetDisplayMode has seen the changing process end.
    DisplayChangeListener listener;
    SetDisplayMode(800, 600);
    const size_t first = listener.Seen().size();
    SetDisplayMode(1024, 600);
    const size_t second = listener.Seen().size() - first;
    EXPECT_EQ(first, second) << "two mode changes brought different numbers of broadcasts";
    count = static_cast<DWORD>(first);
    // A count that a failure may have spoiled is not kept for the bed's later tests.
    if (!::testing::Test::HasFailure())
        RegSetKeyValueA(HKEY_CURRENT_USER, kPlatformFactsKey, kBroadcastsPerChangeValue, REG_DWORD, &count,
                        sizeof(count));
    return count;
}

LPARAM PanelLParam(unsigned height)
{
    return 800 + height * 65536;
}

void VornTray::SetUp()
{
    RemoveSettings();
    SetDisplayMode(1024, 600);
    PlatformBroadcastsPerChange();
}

void VornTray::TearDown()
{
    if (m_tray.Running()) {
        PostMessageA(m_main, WM_COMMAND, IDM_EXIT, 0);
        EXPECT_EQ(m_tray.Wait(kTimeoutMs), 0u) << "VornTray did not end on Exit";
    }
}

void VornTray::Start(const std::string& arguments)
{
    m_listener.reset(new DisplayChangeListener);
    ASSERT_TRUE(m_tray.Start(ToWindowsPath(VORNTRAY_EXE) + (arguments.empty() ? "" : " " + arguments)))
        << m_tray.StartError();
    m_main = WaitForProcessWindow(kVornTrayClass, m_tray.Id(), kTimeoutMs);
    ASSERT_NE(m_main, nullptr) << "no main window";
    // The saved mode is applied before the loop, with a broadcast this thread must answer meanwhile.
    // That broadcast and the platform's are sent, not posted: once the loop waits, both have been
    // answered here.
    ASSERT_TRUE(PumpUntil([this] { return WaitForInputIdle(m_tray.Handle(), 0) == 0; }, kTimeoutMs));
}

void VornTray::Command(WPARAM wParam)
{
    // Returns once VornTray has handled the command; the broadcasts of a switch are sent, and this
    // thread answers them while it waits here.
    ASSERT_TRUE(SendMessageTimeoutA(m_main, WM_COMMAND, wParam, 0, SMTO_NORMAL, kTimeoutMs, nullptr));
}

void VornTray::TrayCallback(WPARAM iconId, UINT mouseMessage)
{
    ASSERT_TRUE(PostMessageA(m_main, kTrayCallback, iconId, mouseMessage));
}

void VornTray::ChooseFromMenu(UINT mouseMessage, int downPresses)
{
    TrayCallback(kTrayIconId, mouseMessage);
    HWND menu = WaitForVisibleMenu(m_tray.Id(), kTimeoutMs);
    ASSERT_NE(menu, nullptr) << "the menu did not open";
    ASSERT_TRUE(ChooseMenuItem(menu, downPresses, kTimeoutMs)) << "the menu did not close";
}

void VornTray::ExpectBroadcastsFor(const DisplayMode* switchedTo)
{
    // The count also says that nothing more comes: a broadcast that would come late, after something
    // VornTray posted to itself say, gets this quiet period to show.
    PumpMessagesFor(300);
    const auto& seen = m_listener->Seen();
    if (!switchedTo) {
        EXPECT_TRUE(seen.empty()) << seen.size() << " broadcasts, none expected";
        return;
    }
    EXPECT_EQ(seen.size(), PlatformBroadcastsPerChange() + 1);
    for (const auto& broadcast : seen) {
        EXPECT_EQ(broadcast.wParam, switchedTo->bitsPerPixel);
        EXPECT_EQ(broadcast.lParam, PanelLParam(switchedTo->height));
    }
}

bool VornTray::WaitForPanelChoice(unsigned height)
{
    return PumpUntil([height] {
        DisplayMode mode = CurrentDisplayMode();
        return mode.width == 800 && mode.height == height && ReadStored("DispHeight").data == DwordBytes(height);
    }, kTimeoutMs);
}

namespace {

// A window of the shell's class counts the requests it gets and takes every one, as a shell that
// has the icon would.
LRESULT CALLBACK CountingShellProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_COPYDATA)
        return DefWindowProcA(window, message, wParam, lParam);
    ++*reinterpret_cast<int*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return TRUE;
}

} // namespace

bool VornTray::WaitForPostedMessages()
{
    HWND iconWindow = FindProcessWindow("TrayIconClass", m_tray.Id());
    if (!iconWindow)
        return false;
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    // While it exists, Shell_NotifyIcon finds this window before Wine's tray, which keeps the icon.
    int requests = 0;
    HWND shell = CreateHiddenWindow(kShellTrayClass, CountingShellProc, &requests);
    bool handled = shell != nullptr;
    for (int round = 0; round < 2 && handled; ++round) {
        const int before = requests;
        handled = PostMessageA(iconWindow, taskbarCreated, 0, 0) &&
                  PumpUntil([&] { return requests > before; }, kTimeoutMs);
    }
    DestroyWindow(shell);
    return handled;
}

bool VornTray::Responsive(HWND window, DWORD timeoutMs)
{
    return SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, nullptr) != 0;
}

void VornTray::ExpectSecondCopyLeavesAtOnce()
{
    ChildProcess second;
    ASSERT_TRUE(second.Start(ToWindowsPath(VORNTRAY_EXE))) << second.StartError();
    EXPECT_EQ(second.Wait(kTimeoutMs), 0u);
    EXPECT_TRUE(m_tray.Running());
    EXPECT_TRUE(Responsive(m_main));
}
