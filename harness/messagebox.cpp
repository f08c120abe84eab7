/*
 * Finds a visible dialog-class window, reads its static text and button labels, and clicks OK by
 * posting the command the button would send.
 */
#include "messagebox.h"
#include "messagepump.h"
#include "windowlookup.h"

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs)
{
    // The dialog manager's class, which message boxes have.
    const char kDialogClass[] = "#32770";
    HWND box = nullptr;
    PumpUntil([&] {
        // With processId 0, the search covers every top-level window by class alone.
        box = processId ? FindProcessWindow(kDialogClass, processId) : FindWindowA(kDialogClass, nullptr);
        return box && IsWindowVisible(box);
    }, timeoutMs);
    // Checked again because PumpUntil may time out with a box found but still hidden.
    return box && IsWindowVisible(box) ? box : nullptr;
}

std::wstring MessageBoxText(HWND box)
{
    // The id of a message box's static text.
    const int kTextId = 0xFFFF;
    wchar_t text[512] = {};
    // Text longer than 511 characters is cut off.
    GetDlgItemTextW(box, kTextId, text, 512);
    return text;
}

namespace {
BOOL CALLBACK CollectButton(HWND child, LPARAM param)
{
    char className[32] = {};
    GetClassNameA(child, className, sizeof(className));
    if (lstrcmpiA(className, "Button") == 0 && IsWindowVisible(child))
        reinterpret_cast<std::vector<std::wstring>*>(param)->push_back(WindowText(child));
    return TRUE;
}
} // namespace

std::vector<std::wstring> ButtonTexts(HWND dialog)
{
    std::vector<std::wstring> texts;
    EnumChildWindows(dialog, CollectButton, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

void PressOk(HWND box)
{
    // Posted, not sent, so this thread does not wait for the box's thread to handle it.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}
