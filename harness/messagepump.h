// Waiting for what other processes do while this thread keeps handling the messages sent to its
// own windows: a test's windows (a shell stand-in, a listener) must answer while it waits.
#pragma once
#include <windows.h>
#include <functional>

// Handles this thread's messages for ms milliseconds.
void PumpMessagesFor(DWORD ms);
// Handles messages until done() is true or timeoutMs has passed; returns done(). A wake handle,
// such as a process, is looked at again the moment it is signalled, not up to 10 ms later.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs, HANDLE wake = nullptr);
