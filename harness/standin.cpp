#include "standin.h"
#include <fstream>
#include "process.h"
#include "record.h"
#include "windowlookup.h"

namespace {

std::string NewLogPath()
{
    static int serial;
    // The process id and a serial that grows with each call keep each run's log path apart.
    return TempPath("acpiserver-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".log");
}

const DWORD kWindowTimeoutMs = MachineMs(10000);

} // namespace

AcpiServerStandIn::~AcpiServerStandIn()
{
    Stop();
    if (!m_logPath.empty())
        DeleteFileA(m_logPath.c_str());
}

bool AcpiServerStandIn::Start(const std::string& serverArgs)
{
    m_logPath = NewLogPath();
    std::string commandLine = ToWindowsPath(m_program) + " --log \"" + m_logPath + "\" " + serverArgs;
    if (!m_process.Start(commandLine))
        return false;
    // Only the window's appearance is checked; its handle is not kept, since Stop looks the window
    // up again.
    return WaitForProcessWindow(kAcpiServerClass, m_process.Id(), kWindowTimeoutMs) != nullptr;
}

std::string AcpiServerStandIn::StartError() const
{
    if (!m_process.StartError().empty())
        return m_process.StartError();
    return std::string("the stand-in showed no window of class ") + kAcpiServerClass + " within "
           + std::to_string(kWindowTimeoutMs) + " ms";
}

void AcpiServerStandIn::Stop(DWORD graceMs)
{
    if (!m_process.Running())
        return;
    // Looked up now: a stand-in told to renew its window has another one by now.
    PostMessageA(FindProcessWindow(kAcpiServerClass, m_process.Id()), WM_CLOSE, 0, 0);
    // A server told to hang finishes its request first.
    if (m_process.Wait(graceMs) == STILL_ACTIVE)
        m_process.Terminate();
}

std::vector<std::string> AcpiServerStandIn::LogLines() const
{
    std::vector<std::string> lines;
    std::ifstream log(m_logPath);
    std::string line;
    while (std::getline(log, line)) {
        // A trailing carriage return is dropped, so lines written with CRLF endings compare equal
        // to their text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<LoggedNote> AcpiServerStandIn::Notes() const
{
    return ParseLoggedNotes(LogLines());
}

std::vector<LoggedRecord> AcpiServerStandIn::Records() const
{
    return ParseLoggedRecords(LogLines());
}

std::vector<LoggedRecord> AcpiServerStandIn::Requests() const
{
    std::vector<LoggedRecord> requests;
    // Only the requests are kept, in log order; the replies are left out.
    for (const LoggedRecord& record : Records())
        if (record.isRequest)
            requests.push_back(record);
    return requests;
}

std::vector<std::string> AcpiServerStandIn::RequestKinds() const
{
    std::vector<std::string> kinds;
    for (const LoggedRecord& request : Requests())
        kinds.push_back(request.kind);
    return kinds;
}
