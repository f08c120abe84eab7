// What InstallZel says to the Vorn ACPI server: each request is a 24-byte record written into a
// named shared block and announced to the server's window with a message; the server answers
// by rewriting the same 24 bytes before its window procedure returns.
#pragma once
#include <windows.h>

extern const WCHAR kServerClassName[];

// Registers the client window with the server; returns the server window, or null when none runs.
HWND RegisterWithServer(HWND client);
// Queries the four device switches of the server found at registration in turn, sets each one it
// reports as available, and ends with the final pause.
void EnableDeviceSwitches(HWND server);
void UnregisterFromServer();
