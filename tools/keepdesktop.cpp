// Keeps a test bed's desktop open for as long as the bed lives. Wine closes a desktop, and ends the
// explorer that manages it, a second after the last program on it ends, and starts both again for
// the next program: each test would pay for that start, and a program starting while the old
// explorer was still ending could find no desktop for its windows. scripts/lib/testbed.sh starts one
// copy per bed and waits for its line; the bed's wineserver ends it.
#include <windows.h>
#include <stdio.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // A thread joins the desktop with its first call into it, and keeps it open until it ends. The
    // desktop window exists once its explorer has started.
    if (!GetDesktopWindow()) {
        printf("keepdesktop: no desktop window: error %lu\n", GetLastError());
        return 1;
    }
    printf("desktop open\n");
    fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
