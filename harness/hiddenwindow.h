// A window of this process that other processes can send to and broadcast to, and that nobody sees.
#pragma once
#include <windows.h>

// A hidden top-level window of class className (registered on first use), whose procedure finds
// owner through GWLP_USERDATA. Top-level, not message-only: only top-level windows receive broadcasts.
HWND CreateHiddenWindow(const char* className, WNDPROC procedure, void* owner);
