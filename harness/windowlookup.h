// Finding other processes' top-level windows, by class and by process.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

// The top-level window of class className that belongs to processId, or null.
HWND FindProcessWindow(const char* className, DWORD processId);
HWND WaitForProcessWindow(const char* className, DWORD processId, DWORD timeoutMs);
// Every top-level window of class className, of any process.
std::vector<HWND> WindowsOfClass(const char* className);
// The process a window belongs to.
DWORD ProcessOf(HWND window);
std::wstring WindowText(HWND window);
