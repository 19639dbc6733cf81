#include "support/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

std::string MakeTempPath(const char* pattern)
{
    std::string t = (std::filesystem::temp_directory_path() / pattern).string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd >= 0) close(fd);
    return std::string(buf.data());
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& stdinText)
{
    outputPath = MakeTempPath("vts-proc-XXXXXX");
    std::string inputPath = MakeTempPath("vts-in-XXXXXX");
    {
        std::ofstream in(inputPath, std::ios::binary);
        in << stdinText;
    }
    pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        int out = open(outputPath.c_str(), O_WRONLY | O_TRUNC);
        int in = open(inputPath.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The child has its own copy open; the name is no longer needed.
    std::thread([inputPath] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        unlink(inputPath.c_str());
    }).detach();
}

Process::~Process()
{
    if (pid > 0 && !status) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
    }
    unlink(outputPath.c_str());
}

bool Process::Running()
{
    if (status) return false;
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return false;
    }
    return r == 0;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

void Process::Signal(int signal)
{
    if (pid > 0 && !status) kill(pid, signal);
}

std::string Process::Output() const
{
    std::ifstream f(outputPath, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, const std::string& stdinText,
                         std::chrono::milliseconds timeout)
{
    Process p(argv, env, stdinText);
    ProcessResult r;
    auto code = p.Wait(timeout);
    r.timedOut = !code.has_value();
    r.exitCode = code.value_or(-1);
    r.output = p.Output();
    return r;
}

TempDir::TempDir()
{
    std::string t = (std::filesystem::temp_directory_path() / "vts-test-XXXXXX").string();
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

int FreeTcpPort()
{
    // Ports are drawn below the kernel's ephemeral range (32768 and up on Linux): a port
    // the kernel hands out can be taken again a moment later as the local end of one of the
    // many loopback connections the tests make, and the server's bind then fails. Random
    // draws keep tests that run at the same time apart; each draw is checked by binding it.
    static std::mt19937 draw(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    std::uniform_int_distribution<int> range(10000, 32000);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = range(draw);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (free && !PortListens(port)) return port;
    }
    return 0;
}

bool PortListens(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        size_t colon = local.find(':');
        if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) return true;
    }
    return false;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CommandExists(const std::string& name)
{
    std::string cmd = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

std::string BinaryPath(const std::string& target)
{
    return std::string(VTS_BINARY_DIR) + "/" + target;
}

}  // namespace testsupport
