// What a mode switch broadcasts, as any top-level window receives it.
#pragma once
#include <windows.h>
#include <vector>

// A hidden top-level window of this process that records every WM_DISPLAYCHANGE broadcast it gets.
class DisplayChangeListener
{
public:
    struct Broadcast
    {
        WPARAM wParam;
        LPARAM lParam;
        DWORD sendFlags;
    };

    DisplayChangeListener();
    ~DisplayChangeListener();
    const std::vector<Broadcast>& Seen() const { return m_seen; }
    void Clear() { m_seen.clear(); }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_window = nullptr;
    std::vector<Broadcast> m_seen;
};
