// Another process's message box, read and answered as a user would: Wine lets a process read and
// answer another's message box.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// A visible message box of processId (of any process when 0), waited for up to timeoutMs, or null.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs);
// The text of a message box, beside its caption.
std::wstring MessageBoxText(HWND box);
// The visible buttons of a dialog, by their text.
std::vector<std::wstring> ButtonTexts(HWND dialog);
// What a click on OK sends to a message box; the box's own thread then ends it.
void PressOk(HWND box);
