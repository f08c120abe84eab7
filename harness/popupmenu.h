// Another process's pop-up menu, driven with the keyboard: Wine does not let a process read
// another's menus, but keys posted to the menu window drive it.
#pragma once
#include <windows.h>

// The pop-up menu processId shows (class "#32768"), when it is visible; or null.
HWND FindVisibleMenu(DWORD processId);
HWND WaitForVisibleMenu(DWORD processId, DWORD timeoutMs);
// Chooses an item of an open menu with the keyboard (it opens with no item selected: one Down
// selects the first) and waits until the menu has closed.
bool ChooseMenuItem(HWND menu, int downPresses, DWORD timeoutMs);
// Closes an open menu with Escape and waits until it has closed.
bool CloseMenu(HWND menu, DWORD timeoutMs);
