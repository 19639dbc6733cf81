#include "support/ServerProcess.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

ServerProcess::ServerProcess(const std::string& screen,
                             const std::map<std::string, std::string>& extra)
    : port(FreeTcpPort())
{
    env = {{"VTS_HOME", home.Path()}, {"VTS_PORT", std::to_string(port)}, {"VTS_SCREEN", screen}};
    for (const auto& [k, v] : extra) env[k] = v;
}

bool ServerProcess::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    std::vector<std::string> argv = {BinaryPath("vtswce")};
    argv.insert(argv.end(), args.begin(), args.end());
    process = std::make_unique<Process>(argv, env);
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (!process->Running()) return false;
        if (ChannelAnswers() && PortListens(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

ProcessResult ServerProcess::Ctl(const std::vector<std::string>& args, const std::string& stdinText,
                                 std::chrono::milliseconds timeout) const
{
    std::vector<std::string> argv = {BinaryPath("vtsctl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, env, stdinText, timeout);
}

ProcessResult ServerProcess::RunAgain(const std::vector<std::string>& args,
                                      std::chrono::milliseconds timeout) const
{
    std::vector<std::string> argv = {BinaryPath("vtswce")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, env, {}, timeout);
}

int ServerProcess::ConnectChannel() const
{
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = SocketPath();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

bool ServerProcess::ChannelAnswers() const
{
    int s = ConnectChannel();
    if (s < 0) return false;
    close(s);
    return true;
}

Watcher::Watcher(const ServerProcess& server)
    : process({BinaryPath("vtsctl"), "watch"}, server.Environment())
{
}

std::vector<std::string> Watcher::Lines() const
{
    std::vector<std::string> lines;
    std::string output = process.Output();
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (in.eof()) break;  // not finished yet
        lines.push_back(line);
    }
    return lines;
}

bool Watcher::WaitForLines(size_t count, std::chrono::milliseconds timeout) const
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Lines().size() < count) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool Watcher::WaitUntilWatching(const ServerProcess& server, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (server.Ctl({"announce"}).exitCode != 0) return false;
        if (WaitForLines(1, std::chrono::milliseconds(200))) return true;
    }
    return false;
}

}  // namespace testsupport
