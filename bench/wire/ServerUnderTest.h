#ifndef VTS_BENCH_WIRE_SERVERUNDERTEST_H
#define VTS_BENCH_WIRE_SERVERUNDERTEST_H

// The server the wire benchmark measures: started here with a private port and home folder,
// or one already running on this machine or another. One thread.
#include <memory>
#include <string>
#include <vector>

#include "TcpRelay.h"
#include "support/Process.h"

namespace wirebench {

class ServerUnderTest {
public:
    ServerUnderTest() = default;
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    // Starts program -v, after the words of wrap (e.g. a valgrind command line) if any, with
    // VTS_PORT, VTS_HOME and VTS_SCREEN = screen; true once it serves its port and its control
    // channel.
    // options follow -v on the command line.
    bool Start(const std::string& program, const std::vector<std::string>& wrap,
               const std::string& screen, std::string* error,
               const std::vector<std::string>& options = {});
    // A running server at host:port; pid (0 if unknown) gives CPU figures, home (may be empty)
    // is its VTS_HOME for vtsctl. Another host is reached through a relay on a loopback port.
    bool Attach(const std::string& host, int port, int pid, const std::string& home,
                std::string* error);
    // Ends a started server through vtsctl exit, so that a profiler under it writes its
    // results; killed if it does not end. An attached server is left running.
    ~ServerUnderTest();

    // The loopback port a viewer connects to.
    int ViewerPort() const;
    // CPU seconds the server has used so far; false when unknown.
    bool CpuSeconds(double* seconds) const;
    // The started or attached server's process; 0 when unknown.
    int Pid() const { return pid; }
    bool Running();
    // What a started server printed.
    std::string Output() const;

    // vtsctl with args against this server; false when it failed or no vtsctl is known.
    bool Ctl(const std::vector<std::string>& args) const;
    void SetCtlProgram(const std::string& path) { ctlProgram = path; }
    bool HasCtl() const;

private:
    std::unique_ptr<testsupport::TempDir> scratch;  // the home folder of a started server
    std::unique_ptr<testsupport::Process> process;
    std::unique_ptr<TcpRelay> relay;
    int port = 0;
    int pid = 0;
    std::string home;
    std::string ctlProgram;
};

}  // namespace wirebench

#endif
