/*
 * Records each WM_DISPLAYCHANGE its hidden window gets, together with InSendMessageEx flags
 * telling how it was sent.
 */
#include "displaychangelistener.h"
#include "hiddenwindow.h"

DisplayChangeListener::DisplayChangeListener()
    : m_window(CreateHiddenWindow("DisplayChangeListener", WindowProc, this))
{
}

DisplayChangeListener::~DisplayChangeListener()
{
    DestroyWindow(m_window);
}

LRESULT CALLBACK DisplayChangeListener::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null while CreateWindowEx is still running, before the owner is stored.
    auto* self = reinterpret_cast<DisplayChangeListener*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_DISPLAYCHANGE && self)
        self->m_seen.push_back({wParam, lParam, InSendMessageEx(nullptr)});
    return DefWindowProcA(window, message, wParam, lParam);
}
