// Every pause InstallZel makes, in one place: the client's own start and end lean on them, and so
// do the bounds its tests and the bench set on a run.
#pragma once
#include <windows.h>

// The server may still be starting with the rest of the installation: 50 look-ups, 200 ms apart.
const DWORD kServerWaitMs = 10000;
const DWORD kServerPollMs = 200;
// After the wait, before the client window and its first request.
const DWORD kSettlingMs = 1000;
// At the end of the enable sequence, before the client unregisters.
const DWORD kFinalPauseMs = 1000;

// A run against a server that is there from the start pauses this long in all: the look-up that
// finds it, the settling pause and the final pause.
const DWORD kPausesWithServerMs = kServerPollMs + kSettlingMs + kFinalPauseMs;
// A run that finds no server waits this long before its message box.
const DWORD kPausesWithoutServerMs = kServerWaitMs + kSettlingMs;
