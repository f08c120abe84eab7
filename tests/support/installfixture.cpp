#include "installfixture.h"
#include <sddl.h>
#include <shlobj.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include "folderrights.h"
#include "handles.h"
#include "hiddenwindow.h"
#include "messagepump.h"
#include "savedmode.h"
#include "shellicon.h"
#include "vorntray/resource.h"
#include "windowlookup.h"

// Relative to HKEY_LOCAL_MACHINE: ReadValue, KeyExists, SubkeysOf and TextValuesOf all open their
// keys below that root.
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kSetupEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VornZelPC";

namespace {
const char kNeighbourKey[] = "SOFTWARE\\Vorn\\Neighbour";
}

std::string ProgramFiles()
{
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
    return path;
}

std::string InstallDir()
{
    return ProgramFiles() + "\\Vorn\\ZelPC";
}

bool Exists(const std::string& path)
{
    // True for files and folders alike; any failing attribute query, access denied included, reads
    // as absent.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileContent(const std::string& path)
{
    // A missing or unreadable file gives an empty string, because inserting the unopened stream's
    // buffer writes nothing.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    // Only entries directly in the folder are listed, and subfolders (with "." and "..") are
    // dropped. The list is sorted so tests can compare it with a fixed vector; a missing folder
    // gives an empty one.
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

RegistryValue ReadValue(const std::string& key, const char* name)
{
    RegistryValue value;
    BYTE data[1024] = {};
    // Two bytes of the zeroed buffer are held back so that stored text always ends in a
    // terminator. A value too large for the buffer fails the call and reads as missing.
    DWORD size = sizeof(data) - 2;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.type, data, &size) !=
        ERROR_SUCCESS)
        return value;
    value.exists = true;
    // Only REG_DWORD fills number; every other type is read as text up to its first zero byte, so
    // REG_MULTI_SZ yields only its first string.
    if (value.type == REG_DWORD)
        value.number = *reinterpret_cast<DWORD*>(data);
    else
        value.text = reinterpret_cast<char*>(data);
    return value;
}

bool KeyExists(const char* key)
{
    unique_hkey handle;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.put()) == ERROR_SUCCESS;
}

std::vector<std::string> SubkeysOf(const char* key)
{
    std::vector<std::string> names;
    unique_hkey handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
        return names;
    char name[256];
    DWORD size = sizeof(name);
    // The size is reset on each pass because RegEnumKeyExA overwrites it with the length of the
    // name it returned.
    for (DWORD i = 0; RegEnumKeyExA(handle.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, size = sizeof(name))
        names.push_back(name);
    return names;
}

std::vector<std::pair<std::string, std::string>> TextValuesOf(const char* key)
{
    std::vector<std::pair<std::string, std::string>> values;
    unique_hkey handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
        return values;
    char name[256];
    BYTE data[1024];
    // The loop ends at the first failing index: normally when no items are left, but also at a
    // name or data too large for the buffers, which cuts the list short there.
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof(name), dataSize = sizeof(data) - 1, type = 0;
        if (RegEnumValueA(handle.get(), i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS)
            break;
        // One byte of the buffer was held back from dataSize, so this terminator always fits;
        // values of non-text types are read but left out.
        data[dataSize] = 0;
        if (type == REG_SZ || type == REG_EXPAND_SZ)
            values.emplace_back(name, reinterpret_cast<char*>(data));
    }
    return values;
}

// UTF-16LE text is narrowed by keeping the low byte of each unit, so "A\0B\0" becomes "AB". It is
// recognised by the FF FE mark or, without one, by a zero second byte; anything else comes back
// unchanged.
std::string AsciiText(const std::string& raw)
{
    size_t first = 0;
    if (raw.size() >= 2 && raw[0] == '\xff' && raw[1] == '\xfe')
        first = 2;
    else if (raw.size() < 2 || raw[1] != '\0')
        return raw;
    std::string text;
    for (size_t i = first; i < raw.size(); i += 2)
        text += raw[i];
    return text;
}

bool VisibleDialogExists()
{
    // Only the first top-level window of the standard dialog class is checked, so a hidden dialog
    // found first masks a visible one.
    HWND dialog = FindWindowA("#32770", nullptr);
    return dialog && IsWindowVisible(dialog);
}

void CloseVornTrays()
{
    for (HWND window : WindowsOfClass(kVornTrayClass)) {
        // The process is opened before the exit request is posted, so the handle still refers to
        // it after it ends. Without SYNCHRONIZE access the window is still asked to exit but is
        // not waited for; each wait lasts at most kTimeoutMs.
        unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, ProcessOf(window)));
        PostMessageA(window, WM_COMMAND, IDM_EXIT, 0);
        if (process)
            PumpUntil([&] { return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0; }, kTimeoutMs,
                      process.get());
    }
}

// A failed start is recorded as a non-fatal failure, and the run still returns whatever Wait
// reports. The elapsed time includes process start-up, and unsigned subtraction keeps it correct
// across a tick-count wrap.
SetupRun RunSetup(const std::string& arguments)
{
    SetupRun run;
    ChildProcess setup;
    DWORD start = GetTickCount();
    EXPECT_TRUE(setup.Start("\"" + ToWindowsPath(SETUP_EXE) + "\" " + arguments)) << setup.StartError();
    run.processId = setup.Id();
    run.exitCode = setup.Wait(kSetupTimeoutMs);
    run.elapsedMs = GetTickCount() - start;
    printf("setup %s: exit code %lu after %lu ms\n", arguments.c_str(), run.exitCode, run.elapsedMs);
    return run;
}

// Errors are ignored so this also works on a clean machine. Only top-level files are deleted, and
// the Vorn parent goes only if it is empty, because RemoveDirectoryA refuses a folder that still
// holds anything.
void RemoveSetupInstallation()
{
    const std::string dir = InstallDir();
    for (const std::string& name : FilesIn(dir))
        DeleteFileA((dir + "\\" + name).c_str());
    RemoveDirectoryA(dir.c_str());
    RemoveDirectoryA((ProgramFiles() + "\\Vorn").c_str());
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunKey, "VornTray");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSetupEntryKey);
}

void ExpectProgramsIn(const std::string& dir)
{
    EXPECT_EQ(FileContent(dir + "\\VornTray.exe"), FileContent(ToWindowsPath(VORNTRAY_EXE)));
    EXPECT_EQ(FileContent(dir + "\\InstallZel.exe"), FileContent(ToWindowsPath(INSTALLZEL_EXE)));
    // The Run value must be exactly the quoted path, with no arguments after it.
    EXPECT_EQ(ReadValue(kRunKey, "VornTray").text, "\"" + dir + "\\VornTray.exe\"");
}

void ExpectNoInstallation()
{
    EXPECT_FALSE(Exists(InstallDir()));
    // The Vorn parent is checked too, so a run that created it must also remove it.
    EXPECT_FALSE(Exists(ProgramFiles() + "\\Vorn"));
    EXPECT_FALSE(ReadValue(kRunKey, "VornTray").exists);
    EXPECT_FALSE(KeyExists(kSetupEntryKey));
}

namespace {
// A 32-bit VornTray's copy lies below WOW6432Node on 64-bit Windows.
std::string VirtualStoreKey()
{
    SYSTEM_INFO system = {};
    GetNativeSystemInfo(&system);
    return system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL
               ? "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\Vorn\\ZelPC"
               : "Software\\Classes\\VirtualStore\\MACHINE\\SOFTWARE\\WOW6432Node\\Vorn\\ZelPC";
}
} // namespace

// Writes 800 and 600 as REG_DWORDs under the current user; Kept reports true if either of these
// values survives.
void VirtualStoreCopy::Place()
{
    unique_hkey key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, VirtualStoreKey().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              key.put(), nullptr), ERROR_SUCCESS);
    for (auto [name, value] : {std::pair<const char*, DWORD>{"DispWidth", 800}, {"DispHeight", 600}})
        ASSERT_EQ(RegSetValueExA(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
                  ERROR_SUCCESS);
}

bool VirtualStoreCopy::Kept() const
{
    unique_hkey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, VirtualStoreKey().c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    return RegQueryValueExA(key.get(), "DispWidth", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ||
           RegQueryValueExA(key.get(), "DispHeight", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

VirtualStoreCopy::~VirtualStoreCopy()
{
    // Removes the current user's entire VirtualStore tree, not just the ZelPC key.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\VirtualStore");
}

void ExpectSavedModeAfterUninstall(const UninstallCase& row, const VirtualStoreCopy& copy)
{
    // The kept values are checked as 800 by 480, which differs in height from the 800 by 600 the
    // virtualized copy holds, so the two cannot be confused.
    EXPECT_EQ(KeyExists(kSettingsKey), row.savedModeKept);
    if (row.savedModeKept) {
        ExpectStoredDword("DispWidth", 800);
        ExpectStoredDword("DispHeight", 480);
    }
    EXPECT_EQ(copy.Kept(), row.savedModeKept) << "the virtualized copy under HKCU\\" << VirtualStoreKey();
}

void ExpectPurgeSaid(const std::string& log)
{
    for (const char* line : {"Saved panel mode removed from HKLM\\SOFTWARE\\Vorn\\ZelPC",
                             "Saved panel mode removed from HKEY_USERS\\",
                             "Users whose profile is not loaded now keep their own saved panel mode"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

std::string Neighbours::Folder() const
{
    return ProgramFiles() + "\\Vorn\\Neighbour";
}

// Places a key, a folder beside ZelPC and a Run value, all of which the uninstaller must leave
// alone. CreateDirectoryA fails if the folder already exists or Vorn is missing. The byte counts 4
// and 14 include each string's terminator.
void Neighbours::Place()
{
    unique_hkey neighbour;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kNeighbourKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              neighbour.put(), nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(neighbour.get(), "Kept", 0, REG_SZ, reinterpret_cast<const BYTE*>("yes"), 4),
              ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryA(Folder().c_str(), nullptr));
    std::ofstream(Folder() + "\\kept.txt") << "kept";
    ASSERT_EQ(RegSetKeyValueA(HKEY_LOCAL_MACHINE, kRunKey, "VornNeighbour", REG_SZ, "neighbour.exe", 14),
              ERROR_SUCCESS);
}

void Neighbours::ExpectKept() const
{
    EXPECT_EQ(ReadValue(kNeighbourKey, "Kept").text, "yes");
    EXPECT_EQ(FileContent(Folder() + "\\kept.txt"), "kept");
    EXPECT_EQ(ReadValue(kRunKey, "VornNeighbour").text, "neighbour.exe");
}

// Tears down in order: file, then folder, then the Vorn parent, which goes only if nothing else is
// left in it.
Neighbours::~Neighbours()
{
    DeleteFileA((Folder() + "\\kept.txt").c_str());
    RemoveDirectoryA(Folder().c_str());
    RemoveDirectoryA((ProgramFiles() + "\\Vorn").c_str());
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kRunKey, "VornNeighbour");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kNeighbourKey);
}

ReadOnlyKey::ReadOnlyKey(const char* path)
{
    // Created where it is missing: an uninstallation earlier on the same bed that removed the key's
    // last value may have removed the key with it.
    LONG error = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, READ_CONTROL | WRITE_DAC, nullptr,
                                 m_key.put(), nullptr);
    if (error != ERROR_SUCCESS) {
        m_why = std::string("cannot open or create HKLM\\") + path + ": error " + std::to_string(error);
        return;
    }
    DWORD size = 0;
    // The first call, with no buffer, only reports the size the DACL needs.
    RegGetKeySecurity(m_key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    m_saved.resize(size);
    error = RegGetKeySecurity(m_key.get(), DACL_SECURITY_INFORMATION, m_saved.data(), &size);
    if (error != ERROR_SUCCESS) {
        m_why = "cannot read its DACL: error " + std::to_string(error);
        return;
    }
    PSECURITY_DESCRIPTOR readOnly = nullptr;
    // A protected DACL with a single entry granting Everyone key-read access. No inherited entries
    // are added, so writing values is refused.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;KR;;;WD)", SDDL_REVISION_1, &readOnly,
                                                              nullptr)) {
        m_why = "cannot make the read-only DACL: error " + std::to_string(GetLastError());
        return;
    }
    error = RegSetKeySecurity(m_key.get(), DACL_SECURITY_INFORMATION, readOnly);
    LocalFree(readOnly);
    // m_made is set only on success, and the destructor restores the saved DACL only then.
    m_made = error == ERROR_SUCCESS;
    if (!m_made)
        m_why = "cannot set the read-only DACL: error " + std::to_string(error);
}

ReadOnlyKey::~ReadOnlyKey()
{
    if (m_made) {
        // The handle opened with WRITE_DAC at construction is kept for exactly this restore.
        EXPECT_EQ(RegSetKeySecurity(m_key.get(), DACL_SECURITY_INFORMATION, m_saved.data()), ERROR_SUCCESS);
    }
}

StubbornVornTray::StubbornVornTray(OnClose onClose) : m_onClose(onClose)
{
    m_window = CreateHiddenWindow(kVornTrayClass, WindowProc, this);
}

StubbornVornTray::~StubbornVornTray()
{
    DestroyWindow(m_window);
}

LRESULT CALLBACK StubbornVornTray::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // While no object pointer is stored in the window data yet, every message goes to
    // DefWindowProcA.
    auto self = reinterpret_cast<StubbornVornTray*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Returning 0 without calling DefWindowProcA keeps the window alive, and each close request is
    // counted. With kComesBack, a new window of the same class is created before the old one is
    // destroyed, so a window of that class remains throughout.
    if (message == WM_CLOSE && self) {
        ++self->m_closesAsked;
        if (self->m_onClose == kComesBack) {
            self->m_window = CreateHiddenWindow(kVornTrayClass, WindowProc, self);
            DestroyWindow(window);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

const std::vector<InstallFolderCase>& InstallFolderCases()
{
    // Field order is label, folder, holdsNotes, taken, repairedAfterDeleting, logged,
    // madeOnTheWay. For refused rows, logged holds the refusal reason.
    static const std::vector<InstallFolderCase> cases = {
        {"folder_holding_notes", "C:\\Apps", true, false, false, "C:\\Apps already holds other files", {}},
        {"drive_root", "C:\\", false, false, false, "C:\\ is a drive's root", {}},
        {"new_folder_on_a_new_parent", "C:\\Tools\\ZelPC", false, true, false,
         "Protected C:\\Tools\\ZelPC: owner Administrators; Administrators and SYSTEM full control, Users read and "
         "execute; so are the folders it made on the way: C:\\Tools",
         {"C:\\Tools"}},
        {"repaired_after_deleting_the_folder", "C:\\ZelPC", false, true, true,
         "Protected C:\\ZelPC: owner Administrators; Administrators and SYSTEM full control, Users read and execute",
         {}},
    };
    return cases;
}

namespace {

void RemoveFolderWithFiles(const std::string& folder)
{
    for (const std::string& name : FilesIn(folder))
        DeleteFileA((folder + "\\" + name).c_str());
    RemoveDirectoryA(folder.c_str());
}

// What a row leaves in its folders, gone however the row ends; never the drive's root itself.
struct RowFolders
{
    const InstallFolderCase& row;
    ~RowFolders()
    {
        // Folders of three characters or fewer, such as "C:\", are skipped, so a drive root is
        // never emptied. Parents are removed only if empty.
        if (std::string(row.folder).size() > 3)
            RemoveFolderWithFiles(row.folder);
        for (const std::string& parent : row.madeOnTheWay)
            RemoveDirectoryA(parent.c_str());
    }
};

} // namespace

void RunInstallFolderCase(const InstallFolderCase& row, const FolderTableInstaller& installer)
{
    const std::string folder = row.folder;
    // Declared before any assertion, so an early return still cleans up.
    RowFolders leftovers{row};
    if (row.holdsNotes) {
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << GetLastError();
        std::ofstream(folder + "\\notes.txt") << "kept";
    }
    InstallerRun run = installer.install(folder);
    EXPECT_NE(run.log.find(row.logged), std::string::npos) << run.log;
    if (!row.taken) {
        EXPECT_EQ(run.exitCode, installer.refusedCode) << run.log;
        installer.expectNothingInstalled();
        // A folder ending in a backslash, such as "C:\", gives "C:\VornTray.exe" rather than a
        // doubled separator.
        const std::string programs = folder.back() == '\\' ? folder + "VornTray.exe" : folder + "\\VornTray.exe";
        EXPECT_FALSE(Exists(programs));
        if (row.holdsNotes) {
            EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"notes.txt"});
            EXPECT_EQ(FileContent(folder + "\\notes.txt"), "kept");
        }
        return;
    }
    ASSERT_EQ(run.exitCode, 0u) << run.log;
    ExpectProgramsIn(folder);
    ExpectProgramFilesRights(folder);
    for (const std::string& parent : row.madeOnTheWay)
        ExpectProgramFilesRights(parent);
    // The running VornTray.exe is closed first; while it runs, its executable cannot be deleted,
    // so the folder could not be removed.
    if (row.repairedAfterDeleting) {
        CloseVornTrays();
        RemoveFolderWithFiles(folder);
        ASSERT_FALSE(Exists(folder)) << "error " << GetLastError() << ", " << FilesIn(folder).size() << " files left";
        run = installer.repair(folder);
        EXPECT_EQ(run.exitCode, 0u) << run.log;
        EXPECT_NE(run.log.find(row.logged), std::string::npos) << run.log;
        ExpectProgramsIn(folder);
        ExpectProgramFilesRights(folder);
    }
    // The uninstall callback runs its own checks; this line only confirms the program file is gone
    // from the folder.
    installer.uninstall();
    EXPECT_FALSE(Exists(folder + "\\VornTray.exe"));
}
