/*
 * Finds top-level windows by class and owning process by enumerating them, and waits for one to
 * appear by repeating the look-up under PumpUntil.
 */
#include "windowlookup.h"
#include "messagepump.h"

namespace {
struct WindowQuery
{
    const char* className;
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param)
{
    auto* query = reinterpret_cast<WindowQuery*>(param);
    char className[256] = {};
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    GetClassNameA(window, className, sizeof(className));
    if (processId == query->processId && lstrcmpA(className, query->className) == 0) {
        query->found = window;
        // FALSE stops EnumWindows at the first match, so the result is the first matching window
        // in enumeration order.
        return FALSE;
    }
    return TRUE;
}
} // namespace

HWND FindProcessWindow(const char* className, DWORD processId)
{
    WindowQuery query = {className, processId, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

std::vector<HWND> WindowsOfClass(const char* className)
{
    std::vector<HWND> windows;
    for (HWND window = FindWindowA(className, nullptr); window;
         window = FindWindowExA(nullptr, window, className, nullptr))
        windows.push_back(window);
    return windows;
}

DWORD ProcessOf(HWND window)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return processId;
}

HWND WaitForProcessWindow(const char* className, DWORD processId, DWORD timeoutMs)
{
    HWND found = nullptr;
    // The lambda stores each look-up in found, so the result is the window of the last look-up, or
    // null if the time ran out first.
    PumpUntil([&] { return (found = FindProcessWindow(className, processId)) != nullptr; }, timeoutMs);
    return found;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}
