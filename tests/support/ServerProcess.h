#ifndef VTS_TESTS_SUPPORT_SERVERPROCESS_H
#define VTS_TESTS_SUPPORT_SERVERPROCESS_H

// The real vtswce of the build tree as a child process (host only), each with its own
// VTS_HOME and port, and the real vtsctl pointed at it.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"

namespace testsupport {

class ServerProcess {
public:
    // The environment every process of this server sees: VTS_HOME, VTS_PORT, VTS_SCREEN
    // ("virtual" unless screen says otherwise) and extra.
    explicit ServerProcess(const std::string& screen = "virtual",
                           const std::map<std::string, std::string>& extra = {});

    // Starts vtswce with args; true once it serves both its port and its control channel.
    bool Start(const std::vector<std::string>& args = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs vtsctl with args against this server and waits for it.
    ProcessResult Ctl(const std::vector<std::string>& args, const std::string& stdinText = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // Runs vtswce itself to completion with the same environment (a second instance).
    ProcessResult RunAgain(const std::vector<std::string>& args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // True while something accepts on the control socket.
    bool ChannelAnswers() const;
    // A raw connection to the control socket; -1 when nobody serves it.
    int ConnectChannel() const;

    int Port() const { return port; }
    // VTS_HOME: a private temporary folder unless extra names another.
    const std::string& Home() const { return env.at("VTS_HOME"); }
    std::string SocketPath() const { return Home() + "/control"; }
    const std::map<std::string, std::string>& Environment() const { return env; }
    Process* Server() { return process.get(); }

private:
    TempDir home;
    int port;
    std::map<std::string, std::string> env;
    std::unique_ptr<Process> process;
};

// vtsctl watch against server, reading its output as it comes.
class Watcher {
public:
    explicit Watcher(const ServerProcess& server);
    // Output lines so far, complete lines only.
    std::vector<std::string> Lines() const;
    // True once at least count lines were printed within timeout.
    bool WaitForLines(size_t count, std::chrono::milliseconds timeout) const;
    // Retries vtsctl announce until the watcher has printed its answer, so that later
    // broadcasts are sure to reach it. True when it did within timeout.
    bool WaitUntilWatching(const ServerProcess& server, std::chrono::milliseconds timeout);
    Process* Proc() { return &process; }

private:
    Process process;
};

}  // namespace testsupport

#endif
