#ifndef VTS_TESTS_DEVICE_CHILDPROCESS_H
#define VTS_TESTS_DEVICE_CHILDPROCESS_H

// A Win32 child process for the device tests: the real vtswce.exe and vtsctl.exe, Wine's
// Notepad, or (through Wine) a host X client. Standard output and error are collected as they
// come; the environment is the test's own plus extra entries. The destructor ends a child that
// still runs, so no test leaves a process behind in its Wine prefix.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace devicetest {

struct ChildResult {
    std::optional<DWORD> exitCode;  // nullopt: still running at the time limit (then ended)
    std::string output;             // stdout and stderr together
};

class ChildProcess {
public:
    // commandLine is passed as it stands (the program first, quoted if needed).
    ChildProcess(const std::wstring& commandLine,
                 const std::map<std::wstring, std::wstring>& environment = {},
                 const std::wstring& currentDirectory = L"", const std::string& input = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return process != nullptr; }
    DWORD Pid() const { return pid; }
    HANDLE Handle() const { return process; }
    bool Running() const;
    // The exit code once it has ended within timeout.
    std::optional<DWORD> Wait(std::chrono::milliseconds timeout);
    void Kill();
    std::string Output() const;

private:
    void Collect();

    HANDLE process = nullptr;
    DWORD pid = 0;
    HANDLE outputRead = nullptr;
    std::atomic<bool> stopping{false};
    std::thread reader;
    mutable std::mutex lock;
    std::string output;
};

// Runs to completion with a time limit; a child still running then is ended.
ChildResult RunChild(const std::wstring& commandLine,
                     const std::map<std::wstring, std::wstring>& environment = {},
                     const std::string& input = "",
                     std::chrono::milliseconds timeout = std::chrono::seconds(20),
                     const std::wstring& currentDirectory = L"");

// Starts a host program (a Linux executable, which Wine runs natively) and returns at once:
// Wine gives no handle to wait on, so callers wait for its effect.
bool StartHostProgram(const std::wstring& commandLine);

// A Windows path for a path of the host file system (Wine's drive Z: is its root).
std::wstring HostPath(const std::string& unixPath);
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace devicetest

#endif
