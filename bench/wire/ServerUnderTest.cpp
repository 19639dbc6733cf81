#include "ServerUnderTest.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "WireProbe.h"

namespace wirebench {

namespace {

// Long enough for a server under valgrind.
const auto StartLimit = std::chrono::seconds(60);

}  // namespace

bool ServerUnderTest::Start(const std::string& program, const std::vector<std::string>& wrap,
                            const std::string& screen, std::string* error,
                            const std::vector<std::string>& options)
{
    scratch = std::make_unique<testsupport::TempDir>();
    home = scratch->Path() + "/home";
    std::filesystem::create_directories(home);
    port = testsupport::FreeTcpPort();
    std::vector<std::string> argv = wrap;
    argv.push_back(program);
    argv.push_back("-v");
    argv.insert(argv.end(), options.begin(), options.end());
    process = std::make_unique<testsupport::Process>(
        argv, std::map<std::string, std::string>{
                  {"VTS_PORT", std::to_string(port)}, {"VTS_HOME", home}, {"VTS_SCREEN", screen}});
    pid = process->Pid();
    const auto end = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < end) {
        if (!process->Running()) {
            *error = "the server ended at start: " + process->Output();
            return false;
        }
        if (testsupport::PortListens(port) && std::filesystem::exists(home + "/control")) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *error = "the server did not start listening on port " + std::to_string(port);
    return false;
}

ServerUnderTest::~ServerUnderTest()
{
    if (process && process->Running() && Ctl({"exit"})) {
        process->Wait(std::chrono::seconds(60));
    }
}

bool ServerUnderTest::Attach(const std::string& host, int serverPort, int serverPid,
                             const std::string& serverHome, std::string* error)
{
    port = serverPort;
    pid = serverPid;
    home = serverHome;
    if (host != "127.0.0.1" && host != "localhost") {
        relay = std::make_unique<TcpRelay>();
        if (!relay->Start(host, serverPort, error)) {
            return false;
        }
    }
    return true;
}

int ServerUnderTest::ViewerPort() const
{
    return relay ? relay->Port() : port;
}

bool ServerUnderTest::CpuSeconds(double* seconds) const
{
    return pid > 0 && ProcessCpuSeconds(pid, seconds);
}

bool ServerUnderTest::Running()
{
    return !process || process->Running();
}

std::string ServerUnderTest::Output() const
{
    return process ? process->Output() : std::string();
}

bool ServerUnderTest::HasCtl() const
{
    return !ctlProgram.empty() && !home.empty() && std::filesystem::exists(ctlProgram);
}

bool ServerUnderTest::Ctl(const std::vector<std::string>& args) const
{
    if (!HasCtl()) {
        return false;
    }
    std::vector<std::string> argv{ctlProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ProcessResult result = testsupport::RunProcess(
        argv, {{"VTS_HOME", home}, {"VTS_PORT", std::to_string(port)}}, {},
        std::chrono::seconds(30));
    return result.exitCode == 0;
}

}  // namespace wirebench
