// vtswce -I on the host: the copy in VTS_INSTALL_DIR, started directly with the command line
// cut before the install switch.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BinaryPath;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process whose program file is path, found through /proc; -1 when none runs.
pid_t FindRunning(const std::string& path)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe == path) return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
}

std::vector<std::string> CommandLineOf(pid_t pid)
{
    std::string raw = ReadAll("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::string current;
    for (char c : raw) {
        if (c == '\0') {
            args.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return args;
}

// The copy's parent has ended, so nobody here can reap it: a zombie counts as ended.
bool Alive(pid_t pid)
{
    std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void EndCopy(const ServerProcess& server, pid_t pid)
{
    if (pid <= 0) return;
    server.Ctl({"close"});
    for (int i = 0; i < 250 && Alive(pid); ++i) std::this_thread::sleep_for(20ms);
    if (Alive(pid)) kill(pid, SIGKILL);
}

// What vtswce with args and VTS_INSTALL_DIR did: its exit and output, and the installed copy
// that came to serve the channel within the wait, which the destructor ends.
struct Installed {
    const ServerProcess* server = nullptr;
    pid_t pid = -1;
    std::vector<std::string> commandLine;
    std::string output;
    int exitCode = -1;
    ~Installed() { if (server != nullptr) EndCopy(*server, pid); }
};

void Install(const ServerProcess& server, const std::string& folder,
             const std::vector<std::string>& args, Installed* installed,
             std::chrono::milliseconds wait = 5s)
{
    auto env = server.Environment();
    env["VTS_INSTALL_DIR"] = folder;
    std::vector<std::string> argv = {BinaryPath("vtswce")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = testsupport::RunProcess(argv, env);
    installed->server = &server;
    installed->exitCode = result.exitCode;
    installed->output = result.output;
    std::string copy = folder + "/vtswce";
    auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && installed->pid < 0) {
        if (server.ChannelAnswers()) installed->pid = FindRunning(copy);
        if (installed->pid < 0) std::this_thread::sleep_for(20ms);
    }
    if (installed->pid > 0) installed->commandLine = CommandLineOf(installed->pid);
}

TEST(Install, CopiesAndStartsTheCopyWithTheOptionsBeforeTheSwitch)
{
    TempDir folder;
    ServerProcess server;
    Installed installed;
    Install(server, folder.Path(), {"-m=2", "-I", "-x"}, &installed);
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.output, "");
    std::string copy = folder.Path() + "/vtswce";
    ASSERT_GT(installed.pid, 0) << installed.output;
    EXPECT_EQ(ReadAll(copy), ReadAll(BinaryPath("vtswce")));
    struct stat info{};
    ASSERT_EQ(stat(copy.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0100, 0u);

    // "-m=2 " with its trailing blank: the last argument is empty; the -x is gone.
    EXPECT_EQ(installed.commandLine, (std::vector<std::string>{copy, "-m=2", ""}));
    RfbTestClient first, second, third;
    ASSERT_TRUE(first.Connect(server.Port()));
    EXPECT_TRUE(first.Handshake());
    ASSERT_TRUE(second.Connect(server.Port()));
    EXPECT_TRUE(second.Handshake()) << "-m=2 reached the copy";
    ASSERT_TRUE(third.Connect(server.Port()));
    EXPECT_TRUE(third.Silent(1000)) << "without -x a full server holds the third viewer off";
    EXPECT_FALSE(first.WaitForClose(300));
}

TEST(Install, CutsAtTheFirstDashIElseAtSlashI)
{
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> passed;  // after the program's path
    };
    const std::vector<Case> cases = {
        {{"-I"}, {}},
        {{"-v", "-I", "/I"}, {"-v", ""}},
        {{"-m=3", "/I", "-x"}, {"-m=3", ""}},
        {{"-d=5", "-Ix"}, {"-d=5", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        TempDir folder;
        ServerProcess server;
        Installed installed;
        Install(server, folder.Path(), c.args, &installed);
        ASSERT_GT(installed.pid, 0) << installed.output;
        std::vector<std::string> expected = {folder.Path() + "/vtswce"};
        expected.insert(expected.end(), c.passed.begin(), c.passed.end());
        EXPECT_EQ(installed.commandLine, expected);
    }
}

TEST(Install, ReplacesAnExistingFileAndLeavesARunningInstanceAlone)
{
    TempDir folder;
    std::string copy = folder.Path() + "/vtswce";
    { std::ofstream(copy) << "old"; }
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // The copy finds the server running and ends at once.
    Installed installed;
    Install(server, folder.Path(), {"-I"}, &installed, 1s);
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(ReadAll(copy), ReadAll(BinaryPath("vtswce")));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(FindRunning(copy), -1);
    EXPECT_TRUE(server.Server()->Running());
}

TEST(Install, AFailedCopyPrintsTheDestinationAndStartsNothing)
{
    TempDir folder;
    std::string missing = folder.Path() + "/no/such/folder";
    ServerProcess server;
    Installed installed;
    Install(server, missing, {"-I"}, &installed, 1s);
    EXPECT_EQ(installed.exitCode, 0);
    EXPECT_EQ(installed.output, "error copy " + missing + "/vtswce\n");
    EXPECT_EQ(installed.pid, -1);
    EXPECT_FALSE(server.ChannelAnswers());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
