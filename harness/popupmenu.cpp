/*
 * Finds another process's visible pop-up menu and drives it with posted keys, dispatching messages
 * until the menu window hides.
 */
#include "popupmenu.h"
#include "messagepump.h"
#include "windowlookup.h"

HWND FindVisibleMenu(DWORD processId)
{
    HWND menu = FindProcessWindow("#32768", processId);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

HWND WaitForVisibleMenu(DWORD processId, DWORD timeoutMs)
{
    HWND menu = nullptr;
    // Polls until the menu shows; null when timeoutMs passes first.
    PumpUntil([&] { return (menu = FindVisibleMenu(processId)) != nullptr; }, timeoutMs);
    return menu;
}

bool ChooseMenuItem(HWND menu, int downPresses, DWORD timeoutMs)
{
    for (int i = 0; i < downPresses; ++i)
        PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
    // Keys reach the menu's queue in the order they were posted, so downPresses 2 selects the
    // second item before Return chooses it. Returns false when the menu is still visible after
    // timeoutMs.
    return PumpUntil([&] { return !IsWindowVisible(menu); }, timeoutMs);
}

bool CloseMenu(HWND menu, DWORD timeoutMs)
{
    PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    // Escape closes a menu without choosing anything.
    return PumpUntil([&] { return !IsWindowVisible(menu); }, timeoutMs);
}
