// ZelPC.msi installed, upgraded and uninstalled by msiexec, as a deployment tool runs it: what it
// leaves in Program Files and the registry, what reaches the ACPI server stand-in, what it does to
// a running VornTray, and how it and ZelPCSetup.exe refuse each other's installation.
// Wine differences: its msiexec never writes DisplayIcon for ARPPRODUCTICON, does not log the message
// of a launch condition that fails, nor the nested uninstall of an upgrade, and does not roll back
// the removal of the old version when an upgrade fails; and Wine keeps no folder DACL (the
// protection of a folder outside Program Files shows only in the log here).
#include <gtest/gtest.h>
#include <windows.h>
#include <sstream>
#include <string>
#include <vector>
#include "installfixture.h"
#include "messagepump.h"
#include "process.h"
#include "rowlabel.h"
#include "savedmode.h"
#include "serverlog.h"
#include "shellicon.h"
#include "standin.h"
#include "vorntray/resource.h"
#include "windowlookup.h"

namespace {

using rowlabel::operator<<;

const char kUninstallRoot[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kDisplayName[] = "Vorn ZelPC Utilities";
// msiexec's exit codes.
const DWORD kInstallFailure = 1603;
// Without a server the package waits 10 s before it skips InstallZel; the rest is Wine starting
// msiexec and its custom-action host.
const DWORD kInstallBoundMs = 10000 + MachineMs(30000);
const DWORD kRunTimeoutMs = MachineMs(180000);

// The Apps entries named "Vorn ZelPC Utilities" that Windows Installer wrote, by key (the ProductCode).
std::vector<std::string> PackageEntries()
{
    std::vector<std::string> keys;
    for (const std::string& name : SubkeysOf(kUninstallRoot)) {
        std::string key = std::string(kUninstallRoot) + "\\" + name;
        if (ReadValue(key, "DisplayName").text == kDisplayName && ReadValue(key, "WindowsInstaller").number == 1)
            keys.push_back(key);
    }
    return keys;
}

std::string ProductCodeOf(const std::string& entryKey)
{
    return entryKey.substr(entryKey.rfind('\\') + 1);
}

std::vector<HWND> VornTrayWindows()
{
    return WindowsOfClass(kVornTrayClass);
}

struct MsiRun
{
    DWORD exitCode = STILL_ACTIVE;
    DWORD elapsedMs = 0;
    std::string log;
};

// msiexec as a deployment tool starts it, with a verbose log. Wine cuts a process's exit code to
// 8 bits (3010 would read 194), so the code comes from cmd's ERRORLEVEL after start /wait. It is
// read with delayed expansion (!ERRORLEVEL!): %ERRORLEVEL% is expanded when cmd reads the line,
// before msiexec runs, as on Windows and Wine 10 (Wine 8's cmd expanded it late, hiding that).
MsiRun Msiexec(const std::string& arguments)
{
    MsiRun run;
    const std::string logPath = TempPath("zelpc-msiexec.log");
    DeleteFileA(logPath.c_str());
    const std::string command =
        "cmd /v:on /c \"start /wait msiexec " + arguments + " /qn /l*v \"" + logPath + "\" & echo !ERRORLEVEL!\"";
    DWORD cmdExit = 0;
    DWORD start = GetTickCount();
    std::string printed = RunAndCapture(command, &cmdExit, kRunTimeoutMs);
    run.elapsedMs = GetTickCount() - start;
    std::istringstream(printed) >> run.exitCode;
    // In the ANSI code page, or UTF-16 with a byte-order mark.
    run.log = AsciiText(FileContent(logPath));
    printf("msiexec %s: exit code %lu after %lu ms\n", arguments.c_str(), run.exitCode, run.elapsedMs);
    return run;
}

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// msiexec stopped by a launch condition, before anything was installed, with property set: the
// cause the condition names. Windows logs the condition's message too; Wine logs only that the
// action failed and the final property values.
void ExpectRefusedByLaunchCondition(const MsiRun& run, const char* property)
{
    EXPECT_EQ(run.exitCode, kInstallFailure);
    EXPECT_NE(run.log.find("LaunchConditions. Return value 0"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(": InstallFiles."), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Property(S): " + std::string(property) + " = "), std::string::npos) << run.log;
}

MsiRun InstallPackage(const char* package, const std::string& properties = "")
{
    return Msiexec("/i " + Quoted(ToWindowsPath(package)) + properties);
}

// The quiet uninstall a deployment tool derives from the Apps entry's ProductCode.
MsiRun UninstallPackage(const std::string& productCode, const std::string& properties = "")
{
    return Msiexec("/x " + productCode + properties);
}

// VornTray as the next logon starts it: the command of the Run value.
class LogonStart
{
public:
    bool Start()
    {
        if (!m_tray.Start(ReadValue(kRunKey, "VornTray").text))
            return false;
        PumpUntil([&] { return !VornTrayWindows().empty(); }, kTimeoutMs);
        std::vector<HWND> windows = VornTrayWindows();
        m_window = windows.empty() ? nullptr : windows[0];
        return m_window && PumpUntil([&] { return WaitForInputIdle(m_tray.Handle(), 0) == 0; }, kTimeoutMs);
    }
    // Why Start failed: the process's start, or the window that did not come or not settle.
    std::string StartError() const
    {
        return m_tray.StartError().empty() ? "VornTray started by the Run value showed no window or never went idle"
                                           : m_tray.StartError();
    }
    HWND Window() const { return m_window; }
    HANDLE Process() const { return m_tray.Handle(); }
    bool Ended() const { return WaitForSingleObject(m_tray.Handle(), 0) == WAIT_OBJECT_0; }
    DWORD ExitCode() const
    {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_tray.Handle(), &code);
        return code;
    }

private:
    ChildProcess m_tray;
    HWND m_window = nullptr;
};

// A clean machine: neither the package nor the setup installed, no saved mode, the display at
// 1024 x 600; the stand-in server is started by the tests that want it.
class Package : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RemoveEverything();
        SetDisplayMode(1024, 600);
    }
    void TearDown() override { RemoveEverything(); }

    static void RemoveEverything()
    {
        CloseVornTrays();
        for (const std::string& entry : PackageEntries())
            UninstallPackage(ProductCodeOf(entry));
        RemoveSetupInstallation();
        RemoveSettings();
    }

    // What a completed installation of the current package leaves in dir.
    static void ExpectInstalled(const std::string& dir)
    {
        ExpectProgramsIn(dir);
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"InstallZel.exe", "VornTray.exe"}));

        std::vector<std::string> entries = PackageEntries();
        ASSERT_EQ(entries.size(), 1u);
        const std::string& key = entries[0];
        struct Expected
        {
            const char* name;
            std::string text;
        };
        const Expected texts[] = {
            {"DisplayVersion", "5.1.1.0"},
            {"Publisher", "Vorn"},
            {"InstallLocation", dir + "\\"},
            {"UninstallString", "MsiExec.exe /X" + ProductCodeOf(key)},
        };
        for (const Expected& value : texts)
            EXPECT_EQ(ReadValue(key, value.name).text, value.text) << value.name;
        EXPECT_EQ(ReadValue(key, "NoModify").number, 1u);
        EXPECT_EQ(ReadValue(key, "NoRepair").number, 1u);
        EXPECT_FALSE(KeyExists(kSetupEntryKey)) << "the setup's entry too";
    }

    static void ExpectNothingInstalled()
    {
        ExpectNoInstallation();
        EXPECT_TRUE(PackageEntries().empty());
    }

    AcpiServerStandIn m_server{ACPISERVER_EXE};
};

TEST_F(Package, SilentInstallPlacesEverythingRunsInstallZelAndLeavesVornTrayToTheNextLogon)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    MsiRun run = InstallPackage(PACKAGE_MSI);
    ASSERT_EQ(run.exitCode, 0u) << run.log;
    ExpectInstalled(InstallDir());
    EXPECT_EQ(m_server.RequestKinds(), kFullRun);
    EXPECT_NE(run.log.find("Running InstallZel"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("InstallZel ended"), std::string::npos) << run.log;
    // Program Files protects itself: the folder's own protection is for other places.
    EXPECT_EQ(run.log.find("Protected "), std::string::npos);
    EXPECT_TRUE(VornTrayWindows().empty()) << "the package started VornTray";

    // The uninstall a deployment tool derives from the ProductCode takes it all away, the emptied
    // Vorn folder too.
    EXPECT_EQ(UninstallPackage(ProductCodeOf(PackageEntries().at(0))).exitCode, 0u);
    ExpectNothingInstalled();
}

TEST_F(Package, SilentInstallWithoutServerSkipsInstallZelWithinItsBoundAndSaysHowToRunItLater)
{
    MsiRun run = InstallPackage(PACKAGE_MSI);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_LT(run.elapsedMs, kInstallBoundMs);
    EXPECT_FALSE(VisibleDialogExists()) << "a window waits for an answer";
    const std::string advice = "InstallZel skipped: no ACPI server window within 10 s. Install the Vorn ACPI server, "
                               "then run " + InstallDir() + "\\InstallZel.exe once";
    EXPECT_NE(run.log.find(advice), std::string::npos) << run.log;
    ExpectInstalled(InstallDir());
}

TEST_F(Package, FolderOutsideProgramFilesIsInstalledAndProtected)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    // No space in the name: Wine 10's start quotes INSTALLDIR="C:\a b" anew as one argument, which
    // msiexec refuses (1639). The default folder's spaces are covered by the other installs.
    const std::string dir = "C:\\Tools\\ZelPC";
    MsiRun run = InstallPackage(PACKAGE_MSI, " INSTALLDIR=" + Quoted(dir));
    ASSERT_EQ(run.exitCode, 0u) << run.log;
    ExpectInstalled(dir);
    EXPECT_FALSE(Exists(ProgramFiles() + "\\Vorn"));
    // Wine accepts the access list and keeps none (folders get a default from the Unix
    // permissions), so what shows here is that the protection was applied without an error.
    EXPECT_NE(run.log.find("Protected " + dir + ": owner Administrators; Administrators and SYSTEM full control, Users "
                           "read and execute; so are the folders it made on the way: C:\\Tools"),
              std::string::npos) << run.log;
    EXPECT_EQ(UninstallPackage(ProductCodeOf(PackageEntries().at(0))).exitCode, 0u);
    EXPECT_FALSE(Exists(dir));
    RemoveDirectoryA("C:\\Tools");
}

InstallerRun PackageInto(const std::string& folder)
{
    // Unquoted: the rows' folders have no spaces, and "C:\" quoted would end in an escaped quote.
    MsiRun run = InstallPackage(PACKAGE_MSI, " INSTALLDIR=" + folder);
    return {run.exitCode, run.log};
}

// The repair a standard user may start of a per-machine product, msiexec /fa: every file again.
// Wine's msiexec ends /fa at once with 1 and an empty log, so it is spelled as the properties
// /fa sets.
InstallerRun RepairPackage(const std::string&)
{
    std::vector<std::string> entries = PackageEntries();
    if (entries.empty()) {
        ADD_FAILURE() << "no package installed to repair";
        return {};
    }
    MsiRun run = Msiexec("/i " + ProductCodeOf(entries[0]) + " REINSTALL=ALL REINSTALLMODE=a");
    return {run.exitCode, run.log};
}

using InstallFolder = TableOf<Package, InstallFolderCase>;

// The folder rule the setup shares, as the package applies it (tests/support/installfixture.cpp
// has the rows).
TEST_P(InstallFolder, IsTakenOnlyWhereNothingElseIsAndProtectedAtEveryInstallation)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    RunInstallFolderCase(GetParam(), {kInstallFailure, PackageInto, RepairPackage,
                                      [] {
                                          std::vector<std::string> entries = PackageEntries();
                                          ASSERT_EQ(entries.size(), 1u);
                                          EXPECT_EQ(UninstallPackage(ProductCodeOf(entries[0])).exitCode, 0u);
                                      },
                                      [] { ExpectNothingInstalled(); }});
}

INSTANTIATE_TEST_SUITE_P(Table, InstallFolder, ::testing::ValuesIn(InstallFolderCases()), rowlabel::Name());

TEST_F(Package, UpgradeClosesTheRunningVornTrayReplacesTheFilesAndKeepsTheSavedMode)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(InstallPackage(OLDER_PACKAGE_MSI).exitCode, 0u);
    ASSERT_EQ(ReadValue(PackageEntries().at(0), "DisplayVersion").text, "5.1.0.0");
    LogonStart tray;
    ASSERT_TRUE(tray.Start()) << tray.StartError();
    ASSERT_TRUE(SendMessageTimeoutA(tray.Window(), WM_COMMAND, IDM_LCD_800X600, 0, SMTO_NORMAL, kTimeoutMs, nullptr));
    ExpectStoredDword("DispHeight", 600);

    MsiRun upgrade = InstallPackage(PACKAGE_MSI);
    // 0, not 3010: VornTray let go of its file before it was replaced.
    ASSERT_EQ(upgrade.exitCode, 0u) << upgrade.log;
    EXPECT_TRUE(tray.Ended()) << "VornTray still runs";
    // Ended by its own WM_CLOSE handling, which returns 0; a kill leaves another code.
    EXPECT_EQ(tray.ExitCode(), 0u);
    EXPECT_NE(upgrade.log.find("File: VornTray.exe,  Directory: INSTALLDIR"), std::string::npos) << upgrade.log;
    ExpectInstalled(InstallDir());
    ExpectStoredDword("DispWidth", 800);
    ExpectStoredDword("DispHeight", 600);
    EXPECT_TRUE(VornTrayWindows().empty()) << "the package started VornTray";
    // Both installations ran InstallZel.
    EXPECT_EQ(m_server.RequestKinds().size(), 2 * kFullRun.size());
}

struct StubbornCase
{
    const char* label;
    StubbornVornTray::OnClose onClose;
};

using StubbornVornTrayPackage = TableOf<Package, StubbornCase>;

// All the VornTrays of the session get one close wait of 10 s between them; then the installation
// goes on, and a file still held is replaced at the next restart (3010). The window here is the
// test's own, which holds no VornTray.exe: the files are replaced at once.
TEST_P(StubbornVornTrayPackage, GetsOneCloseWaitAndTheInstallationGoesOn)
{
    const StubbornCase& row = GetParam();
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    StubbornVornTray stubborn(row.onClose);
    ASSERT_NE(stubborn.Window(), nullptr);
    MsiRun run = InstallPackage(PACKAGE_MSI);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_GE(stubborn.ClosesAsked(), 1) << "the package never asked the window to close";
    EXPECT_GE(run.elapsedMs, 10000u) << "went on without giving VornTray its 10 s";
    EXPECT_LT(run.elapsedMs, kInstallBoundMs);
    EXPECT_NE(run.log.find("VornTray did not end within 10000 ms"), std::string::npos) << run.log;
    ExpectInstalled(InstallDir());
}

INSTANTIATE_TEST_SUITE_P(Table, StubbornVornTrayPackage, ::testing::Values(
    StubbornCase{"stays", StubbornVornTray::kStays},
    StubbornCase{"comes_back", StubbornVornTray::kComesBack}),
    rowlabel::Name());

// A failed upgrade: the new version cannot be installed where it is told to go. Windows Installer
// removes the old version inside this installation's script and rolls that removal back with the
// rest, so the old version stays installed. Wine's msiexec removes it and does not put it back.
TEST_F(Package, UpgradeThatFailsLeavesTheOlderVersionInstalled)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(InstallPackage(OLDER_PACKAGE_MSI).exitCode, 0u);
    // Z: is the Unix root under Wine, and nobody, root included, makes a folder in /proc.
    MsiRun upgrade = InstallPackage(PACKAGE_MSI, " INSTALLDIR=Z:\\proc\\Vorn\\ZelPC\\");
    EXPECT_EQ(upgrade.exitCode, kInstallFailure) << upgrade.log;
    EXPECT_NE(upgrade.log.find("RemoveExistingProducts. Return value 1"), std::string::npos) << upgrade.log;
    std::vector<std::string> entries = PackageEntries();
    for (const std::string& entry : entries)
        EXPECT_NE(ReadValue(entry, "DisplayVersion").text, "5.1.1.0") << "the failed version is registered";
    if (UnderWine()) {
        printf("Known Wine difference: the failed upgrade's removal of 5.1.0.0 was not rolled back (%zu entries, "
               "VornTray.exe %s)\n", entries.size(), Exists(InstallDir() + "\\VornTray.exe") ? "kept" : "gone");
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(ReadValue(entries[0], "DisplayVersion").text, "5.1.0.0");
    ExpectProgramsIn(InstallDir());
}

TEST_F(Package, DowngradeIsRefusedAndLeavesTheNewerVersion)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(InstallPackage(PACKAGE_MSI).exitCode, 0u);
    ExpectRefusedByLaunchCondition(InstallPackage(OLDER_PACKAGE_MSI), "WIX_DOWNGRADE_DETECTED");
    ExpectInstalled(InstallDir());
}

using PackageUninstall = TableOf<Package, UninstallCase>;

TEST_P(PackageUninstall, ClosesVornTrayAndRemovesWhatThePackageMadeAndNothingElse)
{
    const UninstallCase& row = GetParam();
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(InstallPackage(PACKAGE_MSI).exitCode, 0u);
    LogonStart tray;
    ASSERT_TRUE(tray.Start()) << tray.StartError();
    ExpectStoredDword("DispHeight", 480);
    // Neighbours the package did not make.
    Neighbours neighbours;
    ASSERT_NO_FATAL_FAILURE(neighbours.Place());
    VirtualStoreCopy copy;
    ASSERT_NO_FATAL_FAILURE(copy.Place());

    MsiRun run = UninstallPackage(ProductCodeOf(PackageEntries().at(0)), row.arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.log;
    EXPECT_TRUE(tray.Ended()) << "VornTray still runs";
    EXPECT_EQ(tray.ExitCode(), 0u);
    EXPECT_FALSE(Exists(InstallDir()));
    EXPECT_FALSE(ReadValue(kRunKey, "VornTray").exists);
    EXPECT_TRUE(PackageEntries().empty());
    ExpectSavedModeAfterUninstall(row, copy);
    neighbours.ExpectKept();
    if (!row.savedModeKept)
        ExpectPurgeSaid(run.log);
}

INSTANTIATE_TEST_SUITE_P(Table, PackageUninstall, ::testing::Values(
    UninstallCase{"keep_saved_mode", "", true},
    UninstallCase{"purge", " PURGE=1", false}),
    rowlabel::Name());

TEST_F(Package, IsRefusedWhereTheSetupInstalled)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(RunSetup("/S").exitCode, 0u);
    ASSERT_TRUE(KeyExists(kSetupEntryKey));
    // The setup hands VornTray's start to the shell, which may start it after the setup has ended:
    // closed before its window is there, it would outlive the test.
    ASSERT_TRUE(PumpUntil([] { return !VornTrayWindows().empty(); }, kTimeoutMs)) << "the setup started no VornTray";
    CloseVornTrays();
    ExpectRefusedByLaunchCondition(InstallPackage(PACKAGE_MSI), "ZELPCSETUPINSTALLED");
    EXPECT_TRUE(PackageEntries().empty());
    EXPECT_TRUE(Exists(InstallDir() + "\\Uninstall.exe")) << "the setup's installation was touched";
    EXPECT_EQ(ReadValue(kRunKey, "VornTray").text, Quoted(InstallDir() + "\\VornTray.exe"));
}

TEST_F(Package, SetupIsRefusedWhereThePackageInstalled)
{
    ASSERT_TRUE(m_server.Start()) << m_server.StartError();
    ASSERT_EQ(InstallPackage(PACKAGE_MSI).exitCode, 0u);
    EXPECT_EQ(RunSetup("/S").exitCode, 2u);
    EXPECT_FALSE(VisibleDialogExists());
    EXPECT_FALSE(KeyExists(kSetupEntryKey));
    EXPECT_FALSE(Exists(InstallDir() + "\\Uninstall.exe"));
    EXPECT_FALSE(Exists(InstallDir() + "\\ZelPCSetup.log"));
    EXPECT_TRUE(VornTrayWindows().empty()) << "the setup started VornTray";
    ExpectInstalled(InstallDir());
}

} // namespace
