#ifndef VTS_TESTS_SUPPORT_PROCESS_H
#define VTS_TESTS_SUPPORT_PROCESS_H

// Child processes for process-level tests (host only): the real vtswce and vtsctl, and real
// viewers from Debian packages.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
    int exitCode = -1;        // -1 when killed by a signal or timed out
    bool timedOut = false;
    std::string output;       // stdout and stderr together
};

class Process {
public:
    // env entries are added to (or replace those of) the test's own environment.
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
            const std::string& stdinText = {});
    ~Process();  // kills the child if it still runs
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int Pid() const { return pid; }
    bool Running();
    // Waits for the exit; on timeout returns nullopt and leaves the child running.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Output so far (the child writes into a temporary file).
    std::string Output() const;

private:
    int pid = -1;
    std::optional<int> status;
    std::string outputPath;
};

// Runs to completion with a time limit.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& stdinText = {},
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A fresh private directory under the system's temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path; }

private:
    std::string path;
};

// A loopback TCP port that was free a moment ago.
int FreeTcpPort();
// True when something listens on TCP port, found without connecting: a connection that goes
// away again would hold the server's listener in its handshake for the receive time limit.
bool PortListens(int port);
// True once something accepts connections on 127.0.0.1:port.
bool WaitForPort(int port, std::chrono::milliseconds timeout);
bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout);
bool CommandExists(const std::string& name);
std::string BinaryPath(const std::string& target);  // a program of the build tree

}  // namespace testsupport

#endif
