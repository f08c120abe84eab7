/*
 * Starts child processes with CreateProcess, and ChildProcess owns their process, thread and
 * output-pipe handles. A start either succeeds or leaves a readable reason in m_startError. With
 * runToEntry the child runs under the debugger to a breakpoint on its entry point, is timed there
 * and is let go. Wait dispatches messages and drains the pipe until the child ends, then records
 * the end tick and exit code. Free functions convert Unix paths, stretch machine-bound timeouts by
 * VORN_TIME_FACTOR and tell whether Wine is present.
 */
#include "process.h"
#include "messagepump.h"
#include <cstdlib>

std::string TempPath(const std::string& name)
{
    char directory[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, directory);
    // GetTempPath ends its result with a backslash, so name is appended directly.
    return std::string(directory) + name;
}

std::string ToWindowsPath(const std::string& path)
{
    // Only absolute Unix paths change: "/tmp/a" becomes "Z:\tmp\a", Z: being the drive Wine maps
    // to the Unix root.
    if (path.empty() || path[0] != '/')
        return path;
    std::string windowsPath = "Z:" + path;
    for (char& c : windowsPath)
        if (c == '/')
            c = '\\';
    return windowsPath;
}

namespace {

// "error N: text" for a Windows error number, as FormatMessage words it.
std::string ErrorText(DWORD error)
{
    char text[512] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof(text), nullptr);
    // Strips the line break and spaces that FormatMessage leaves at the end.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' '))
        text[--length] = '\0';
    // An error number the system has no text for reads "(no text)".
    return "error " + std::to_string(error) + ": " + (length ? text : "(no text)");
}

// The failed call's name and its error, read at once: later calls may change the last error.
std::string Failed(const char* call)
{
    return std::string(call) + " failed, " + ErrorText(GetLastError());
}

} // namespace

ChildProcess::~ChildProcess()
{
    Terminate();
}

bool ChildProcess::Fail(const std::string& commandLine, const std::string& why)
{
    m_startError = "cannot start " + commandLine + ": " + why;
    return false;
}

bool ChildProcess::Start(const std::string& commandLine, const StartOptions& options)
{
    m_startError.clear();
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    if (options.showCommand != SW_SHOWDEFAULT) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = options.showCommand;
    }
    // lpDesktop is a non-const pointer, so a copy is passed, and it lives until CreateProcess has
    // read it.
    std::string desktop = options.desktop;
    if (!desktop.empty())
        startup.lpDesktop = &desktop[0];
    unique_handle outputWrite;
    if (options.captureOutput) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        // The pipe is made inheritable; the read end's inheritance is turned off below, so the
        // child gets only the write end.
        if (!CreatePipe(&read, &write, &inherit, 0))
            return Fail(commandLine, Failed("CreatePipe"));
        m_outputRead.reset(read);
        // outputWrite closes when Start returns, once the child holds its copy, so this process
        // keeps only the read end.
        outputWrite.reset(write);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        // STARTF_USESTDHANDLES sets all three handles, so standard error and input are passed on
        // from this process.
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    // CreateProcessA may write into its command-line buffer.
    std::string mutableLine = commandLine;
    PROCESS_INFORMATION info = {};
    // Taken before CreateProcess, so ElapsedMs includes process creation.
    m_startTick = GetTickCount();
    // DEBUG_ONLY_THIS_PROCESS makes this thread the child's debugger, and only this thread can
    // wait for its debug events, so RunToEntry runs here.
    DWORD creationFlags = options.creationFlags | (options.runToEntry ? DEBUG_ONLY_THIS_PROCESS : 0);
    // Handles are inherited only when output is captured.
    if (!CreateProcessA(nullptr, &mutableLine[0], nullptr, nullptr, options.captureOutput, creationFlags, nullptr,
                        nullptr, &startup, &info))
        return Fail(commandLine, Failed("CreateProcess"));
    m_process.reset(info.hProcess);
    m_thread.reset(info.hThread);
    m_id = info.dwProcessId;
    if (options.runToEntry) {
        std::string why = RunToEntry();
        if (!why.empty()) {
            Terminate();
            return Fail(commandLine, why);
        }
    }
    return true;
}

namespace {

bool WriteCode(HANDLE process, void* address, BYTE byte)
{
    if (!WriteProcessMemory(process, address, &byte, 1, nullptr))
        return false;
    FlushInstructionCache(process, address, 1);
    return true;
}

} // namespace

// A breakpoint instruction over the first byte of the entry point; when it is hit, the byte goes
// back, the thread steps back onto it and the debugger lets the program go.
std::string ChildProcess::RunToEntry()
{
    // Bounds each wait for a debug event, not the whole run.
    const DWORD kDebugEventTimeoutMs = MachineMs(20000);
    void* entry = nullptr;
    BYTE original = 0;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, kDebugEventTimeoutMs))
            return Failed("WaitForDebugEvent");
        DWORD status = DBG_CONTINUE;
        bool atEntry = false;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The image file handle the debug event carries belongs to the debugger, which must
            // close it.
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            entry = reinterpret_cast<void*>(event.u.CreateProcessInfo.lpStartAddress);
            if (!ReadProcessMemory(m_process.get(), entry, &original, 1, nullptr))
                return Failed("ReadProcessMemory at the entry point");
            // 0xCC is the x86 breakpoint instruction.
            if (!WriteCode(m_process.get(), entry, 0xCC))
                return Failed("WriteProcessMemory of the breakpoint");
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile)
                CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                // Exceptions other than breakpoints go back to the child unhandled. Breakpoints
                // elsewhere, such as the loader's first one, are continued.
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else if (record.ExceptionAddress == entry) {
                if (!WriteCode(m_process.get(), entry, original))
                    return Failed("WriteProcessMemory of the entry point's byte");
                CONTEXT context = {};
                context.ContextFlags = CONTEXT_CONTROL;
                // After the breakpoint the instruction pointer stands one byte past entry; it is
                // set back to entry so the restored instruction runs.
                GetThreadContext(m_thread.get(), &context);
#ifdef _WIN64
                context.Rip = reinterpret_cast<DWORD64>(entry);
#else
                context.Eip = reinterpret_cast<DWORD>(entry);
#endif
                SetThreadContext(m_thread.get(), &context);
                atEntry = true;
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            return "the program ended before its entry point, exit code "
                   + std::to_string(event.u.ExitProcess.dwExitCode);
        }
        // Read before ContinueDebugEvent, just before the child runs its own first instruction.
        if (atEntry) {
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            m_entryCounter = now.QuadPart;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (atEntry)
            return DebugActiveProcessStop(m_id) ? "" : Failed("DebugActiveProcessStop");
    }
}

void ChildProcess::DrainOutput()
{
    DWORD available = 0;
    // PeekNamedPipe reports what is waiting, so ReadFile never blocks on an empty pipe.
    while (m_outputRead && PeekNamedPipe(m_outputRead.get(), nullptr, 0, nullptr, &available, nullptr) && available) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(m_outputRead.get(), buffer, sizeof(buffer), &read, nullptr) || !read)
            break;
        m_output.append(buffer, read);
    }
}

DWORD ChildProcess::Wait(DWORD timeoutMs)
{
    // A child that never started reads as still running.
    if (!m_process)
        return STILL_ACTIVE;
    // Keep the pipe drained so that a child printing much does not block on a full pipe, and keep
    // handling this thread's messages: a child's broadcast must not wait for the caller.
    bool ended = PumpUntil([this] {
        DrainOutput();
        return WaitForSingleObject(m_process.get(), 0) != WAIT_TIMEOUT;
    }, timeoutMs, m_process.get());
    if (!ended)
        return STILL_ACTIVE;
    // A Wait that times out leaves m_endTick as it was.
    m_endTick = GetTickCount();
    // A last drain collects what the child wrote just before it ended.
    DrainOutput();
    DWORD exitCode = STILL_ACTIVE;
    GetExitCodeProcess(m_process.get(), &exitCode);
    return exitCode;
}

bool ChildProcess::Running() const
{
    return m_process && WaitForSingleObject(m_process.get(), 0) == WAIT_TIMEOUT;
}

void ChildProcess::Terminate()
{
    if (Running()) {
        TerminateProcess(m_process.get(), 1);
        // Waits, up to the stretched 5 s, for the child to be gone.
        WaitForSingleObject(m_process.get(), MachineMs(5000));
    }
}

const std::string& ChildProcess::Output()
{
    DrainOutput();
    return m_output;
}

std::string RunAndCapture(const std::string& commandLine, DWORD* exitCode, DWORD timeoutMs)
{
    ChildProcess child;
    StartOptions options;
    options.captureOutput = true;
    if (!child.Start(commandLine, options)) {
        *exitCode = STILL_ACTIVE;
        return child.StartError();
    }
    *exitCode = child.Wait(timeoutMs);
    return child.Output();
}

std::string SelfPath()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

DWORD MachineMs(DWORD ms)
{
    char factor[16] = {};
    DWORD length = GetEnvironmentVariableA("VORN_TIME_FACTOR", factor, sizeof(factor));
    // An unset, empty or too long variable, a zero or a non-number all give the factor 1. With
    // VORN_TIME_FACTOR=3, MachineMs(5000) is 15000.
    DWORD value = length > 0 && length < sizeof(factor) ? strtoul(factor, nullptr, 10) : 0;
    return ms * (value > 0 ? value : 1);
}

bool UnderWine()
{
    // wine_get_version is exported by Wine's ntdll and not by the one in Windows.
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}
