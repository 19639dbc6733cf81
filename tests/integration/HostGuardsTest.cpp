// What the host build trusts and whom it lets in, with the real vtswce and vtsctl: a home folder
// that is not the user's own, a control socket served by another user, a stored password that
// cannot be read, and an address that keeps guessing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProcessResult;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

const uid_t OtherUser = 65534;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string FileText(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string KeyFolder(const ServerProcess& server)
{
    return server.Home() + "/SOFTWARE/Tessaro/VTS";
}

// The viewer is closed after the version exchange and hears no security type.
bool ClosedAfterGreeting(RfbTestClient* viewer, int port)
{
    size_t received = 99;
    return viewer->Connect(port) && viewer->ReadVersion().size() == 12 && viewer->SendVersion() &&
           viewer->WaitForClose(3000, &received) && received == 0;
}

// One full handshake; *security receives the type the server offered (0 when none came).
bool Admitted(int port, const std::string& password, uint32_t* security = nullptr)
{
    RfbTestClient viewer;
    uint32_t type = 0;
    bool admitted = viewer.Connect(port) && viewer.ReadVersion().size() == 12 &&
                    viewer.SendVersion() && viewer.ReadUint32(&type);
    if (security != nullptr)
        *security = type;
    uint32_t result = 1;
    if (admitted && type == 2)
        admitted = viewer.AnswerChallenge(password) && viewer.ReadUint32(&result) && result == 0;
    return admitted && viewer.SendClientInit() && viewer.ReadServerInit();
}

struct UnfitHomeCase {
    const char* name;
    std::string folder;  // below the home; "" is the home itself
    std::function<int(const char*)> spoil;
    const char* reason;
    bool needsRoot;  // gives a folder away to another user
};

}  // namespace

// Neither program uses a home folder, or a store folder in it, that another user owns or can
// write; each says which folder and why, and ends with 1.
TEST(HostGuards, HomeFoldersOfOthersAreRefused)
{
    const UnfitHomeCase cases[] = {
        {"home of another user", "", [](const char* p) { return chown(p, OtherUser, OtherUser); },
         "is owned by another user", true},
        {"home writable by the group", "", [](const char* p) { return chmod(p, 0770); },
         "is writable by group or others", false},
        {"home writable by others", "", [](const char* p) { return chmod(p, 0703); },
         "is writable by group or others", false},
        {"key folder writable by the group", "/SOFTWARE/Tessaro/VTS",
         [](const char* p) { return chmod(p, 0730); }, "is writable by group or others", false},
        {"store folder of another user", "/SOFTWARE",
         [](const char* p) { return chown(p, OtherUser, OtherUser); }, "is owned by another user",
         true},
        {"a file for the home", "", [](const char* p) {
             return fs::remove_all(p) > 0 && (std::ofstream(p) << "x") ? 0 : -1;
         }, "is not a folder", false},
    };
    std::string skipped;
    for (const UnfitHomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0) {
            skipped += std::string(" \"") + c.name + "\"";
            continue;
        }
        ServerProcess server;
        // A store as the password dialog leaves it.
        ASSERT_EQ(server.Ctl({"password"}, "secret\nsecret\n").exitCode, 0);
        const std::string folder = server.Home() + c.folder;
        ASSERT_EQ(c.spoil(folder.c_str()), 0);

        const std::string named = folder + " " + c.reason + ": refusing to use it";
        ProcessResult run = server.RunAgain({}, 5s);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_TRUE(Contains(run.output, "vtswce: " + named)) << run.output;
        EXPECT_FALSE(testsupport::PortListens(server.Port()));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"status"}, {"password"}, {"stop-clients"}}) {
            ProcessResult ctl = server.Ctl(args, "planted\nplanted\n", 5s);
            EXPECT_EQ(ctl.exitCode, 1) << args[0] << ": " << ctl.output;
            EXPECT_TRUE(Contains(ctl.output, "vtsctl: " + named)) << ctl.output;
        }
        // Put back as it was, so the folder can be removed.
        chown(folder.c_str(), getuid(), getgid());
        chmod(folder.c_str(), 0700);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "needs root to give a folder to another user:" << skipped;
}

// A socket bound in the home and then served by a process that gave up its privileges: not an
// instance of this user's, and neither program treats it as one.
TEST(HostGuards, ControlSocketOfAnotherUserIsAnError)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to serve a socket as another user";
    ServerProcess server;
    ASSERT_EQ(server.Ctl({"password"}, "\n\n").exitCode, 0);  // makes the home
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string path = server.SocketPath();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            setgid(OtherUser) != 0 || setuid(OtherUser) != 0 || listen(s, 8) != 0)
            _exit(1);
        if (write(ready[1], "r", 1) != 1)
            _exit(1);
        // Accepts and holds whoever comes, until the test ends it (bounded all the same).
        for (int i = 0; i < 600; ++i) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(s, &set);
            timeval wait{0, 100000};
            if (select(s + 1, &set, nullptr, nullptr, &wait) > 0)
                accept(s, nullptr, nullptr);
        }
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);

    ProcessResult run = server.RunAgain({}, 5s);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_TRUE(Contains(run.output, "vtswce: the control socket in VTS_HOME is served by another "
                                     "user (uid 65534), not by an instance of yours"))
        << run.output;
    EXPECT_FALSE(testsupport::PortListens(server.Port()));
    ProcessResult ctl = server.Ctl({"status"}, {}, 5s);
    EXPECT_EQ(ctl.exitCode, 1) << ctl.output;
    EXPECT_TRUE(Contains(ctl.output, path + " is served by another user (uid 65534), not by your "
                                            "vtswce: refusing to talk to it"))
        << ctl.output;
    // The other user's socket is left where it is.
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// A stored value that is there but cannot be used keeps every viewer out, the log says why,
// and vtsctl password replaces it.
TEST(HostGuards, UnreadableStoredPasswordRefusesViewersUntilReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
        const char* reason;
    };
    const Case cases[] = {
        {"string value", [](const std::string& file) {
             std::ofstream(file, std::ios::binary) << std::string("\1\0\0\0secret\0\0", 12);
         }, "the stored password is not a binary value"},
        {"truncated file", [](const std::string& file) { std::ofstream(file) << "\3"; },
         "the stored password cannot be read"},
        {"symbolic link", [](const std::string& file) {
             fs::remove(file);
             fs::create_symlink("/dev/null", file);
         }, "the stored password cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir logs;
        const std::string log = logs.Path() + "/log";
        ServerProcess server("virtual", {{"VTS_LOG", log}, {"VTS_LOG_LEVEL", "9"}});
        ASSERT_TRUE(server.Start());
        ASSERT_EQ(server.Ctl({"password"}, "secret\nsecret\n").exitCode, 0);
        c.spoil(KeyFolder(server) + "/pwd");

        for (int i = 0; i < 2; ++i) {
            RfbTestClient viewer;
            EXPECT_TRUE(ClosedAfterGreeting(&viewer, server.Port()));
        }
        EXPECT_TRUE(Contains(FileText(log), std::string(c.reason) + ": 127.0.0.1 refused\n"))
            << FileText(log);

        ProcessResult set = server.Ctl({"password"}, "other\nother\n");
        EXPECT_EQ(set.exitCode, 0) << set.output;
        uint32_t security = 0;
        EXPECT_TRUE(Admitted(server.Port(), "other", &security));
        EXPECT_EQ(security, 2u);
    }
}

// Five wrong guesses from the loopback, then the address is closed after the greeting: the
// right password too, until the refusal has run out.
TEST(HostGuards, GuessingAddressIsRefusedAfterFiveFailures)
{
    TempDir logs;
    const std::string log = logs.Path() + "/log";
    ServerProcess server("virtual", {{"VTS_LOG", log}, {"VTS_LOG_LEVEL", "9"}});
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(server.Ctl({"password"}, "secret\nsecret\n").exitCode, 0);
    ASSERT_TRUE(Admitted(server.Port(), "secret"));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        uint32_t security = 0;
        EXPECT_FALSE(Admitted(server.Port(), "guess", &security));
        EXPECT_EQ(security, 2u);
    }
    const auto refusedAt = std::chrono::steady_clock::now();
    RfbTestClient viewer;
    EXPECT_TRUE(ClosedAfterGreeting(&viewer, server.Port()));
    EXPECT_FALSE(Admitted(server.Port(), "secret"));
    const std::string text = FileText(log);
    EXPECT_TRUE(Contains(text, "127.0.0.1: 5 failed authentications, refused for 10000 ms\n"))
        << text;
    EXPECT_TRUE(Contains(text, "127.0.0.1 refused after 5 failed authentications (")) << text;

    // After 10 s the right password gets in and clears the count.
    std::this_thread::sleep_until(refusedAt + 10100ms);
    EXPECT_TRUE(Admitted(server.Port(), "secret"));
    EXPECT_FALSE(Admitted(server.Port(), "guess"));
    EXPECT_TRUE(Admitted(server.Port(), "secret"));
}
