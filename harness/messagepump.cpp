/*
 * Waits for a condition by polling it between rounds of dispatching this thread's messages.
 */
#include "messagepump.h"

void PumpMessagesFor(DWORD ms)
{
    PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HANDLE wake)
{
    DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference stays right across GetTickCount's wrap.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        // Returns on input, on wake, or after 10 ms.
        MsgWaitForMultipleObjects(wake ? 1 : 0, &wake, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}
