/*
 * Registers a window class and creates a hidden 1×1 popup of it whose user data points to owner.
 */
#include "hiddenwindow.h"

HWND CreateHiddenWindow(const char* className, WNDPROC procedure, void* owner)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, className, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, windowClass.hInstance,
                                  nullptr);
    // Stored only after creation, so messages sent during CreateWindowEx find null.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return window;
}
