// The control channel between the real vtswce and vtsctl processes: the single-instance test,
// a stale socket, the ways a run ends, usage errors, hostile input and the broadcasts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "ui/posix/ChannelRecord.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ProcessResult;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::Watcher;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::vector<uint8> Wire(const ChannelRecord& record)
{
    std::vector<uint8> out(ChannelMaxRecordSize);
    out.resize(EncodeChannelRecord(record, out.data()));
    return out;
}

bool SendRaw(int socket, const std::vector<uint8>& bytes)
{
    return send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Reads one record within timeout; false when the server closed or said nothing.
bool ReadRecord(int socket, ChannelRecord* record, std::chrono::milliseconds timeout)
{
    ChannelReader reader;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        timeval tv{0, 50000};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint8 byte;
        ssize_t n = recv(socket, &byte, 1, 0);
        if (n == 0) return false;
        if (n < 0) continue;
        uint32 taken = 0;
        ChannelReadResult result = reader.Take(&byte, 1, &taken, record);
        if (result == ChannelComplete) return true;
        if (result == ChannelMalformed) return false;
    }
    return false;
}

// True once the server has closed this connection.
bool ServerClosed(int socket, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        timeval tv{0, 50000};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        uint8 buffer[256];
        ssize_t n = recv(socket, buffer, sizeof buffer, 0);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    }
    return false;
}

bool StatusWorks(const ServerProcess& server)
{
    ProcessResult r = server.Ctl({"status"});
    return r.exitCode == 0 && Contains(r.output, "Version: 4.0.0");
}

TEST(ControlChannel, SecondInstanceEndsAtOnceAndUsageStillPrints)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start());

    auto started = std::chrono::steady_clock::now();
    ProcessResult second = server.RunAgain({});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.output, "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    // Options are read before the test, so the usage still prints.
    ProcessResult usage = server.RunAgain({"-h"});
    EXPECT_EQ(usage.exitCode, 0);
    EXPECT_TRUE(Contains(usage.output, "vtswce 4.0.0")) << usage.output;
    EXPECT_TRUE(Contains(usage.output, "\t-x\tdrop oldest connection if max. exceeded"));

    EXPECT_TRUE(server.Server()->Running());
    EXPECT_TRUE(StatusWorks(server));
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()));
    EXPECT_TRUE(viewer.Handshake());
}

TEST(ControlChannel, FolderAndSocketAreForTheOwnerOnly)
{
    ServerProcess server;
    std::string home = server.Home() + "/nested/state";
    ServerProcess nested("virtual", {{"VTS_HOME", home}});
    ASSERT_TRUE(nested.Start());
    struct stat info{};
    ASSERT_EQ(stat(home.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat((home + "/control").c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(ControlChannel, StaleSocketIsReplaced)
{
    ServerProcess server;
    {
        // A socket file that nobody serves, as a killed server leaves it.
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, server.SocketPath().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(s);
    }
    ASSERT_FALSE(server.ChannelAnswers());
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(StatusWorks(server));
}

TEST(ControlChannel, AFileOfAnotherKindIsNeverRemoved)
{
    ServerProcess server;
    { std::ofstream(server.SocketPath()) << "keep me"; }
    testsupport::Process p({testsupport::BinaryPath("vtswce")}, server.Environment());
    // No channel, no run: the server stops again and ends with 0.
    EXPECT_EQ(p.Wait(10s), std::optional<int>(0));
    std::ifstream in(server.SocketPath());
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
}

TEST(ControlChannel, EveryWayToEndTheRunExitsWithZeroAndRemovesTheSocket)
{
    const std::vector<std::string> ways = {"close", "exit", "SIGTERM", "SIGINT"};
    for (const std::string& way : ways) {
        SCOPED_TRACE(way);
        ServerProcess server;
        ASSERT_TRUE(server.Start());
        RfbTestClient viewer;
        ASSERT_TRUE(viewer.Connect(server.Port()));
        ASSERT_TRUE(viewer.Handshake());
        if (way == "SIGTERM")
            server.Server()->Signal(SIGTERM);
        else if (way == "SIGINT")
            server.Server()->Signal(SIGINT);
        else
            EXPECT_EQ(server.Ctl({way}).exitCode, 0);
        EXPECT_EQ(server.Server()->Wait(10s), std::optional<int>(0));
        EXPECT_FALSE(std::filesystem::exists(server.SocketPath()));
        EXPECT_TRUE(viewer.WaitForClose(3000));
    }
}

TEST(ControlChannel, VtsctlWithoutServerAndUsageErrors)
{
    ServerProcess none;
    ProcessResult r = none.Ctl({"status"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.output, "no vtswce is running")) << r.output;
    EXPECT_EQ(none.Ctl({"close"}).exitCode, 1);

    const std::vector<std::vector<std::string>> wrong = {
        {}, {"bogus"}, {"rect", "1", "2", "3"}, {"rect", "1", "2", "3", "32768"},
        {"rect", "a", "0", "0", "0"}, {"rect", "1", "2", "3", "4x"}, {"input", "maybe"},
        {"input"}, {"disable-keyboard", "ON"}, {"poll", "extra"}, {"status", "now"}};
    for (const auto& args : wrong) {
        ProcessResult u = none.Ctl(args);
        EXPECT_EQ(u.exitCode, 2) << (args.empty() ? "" : args[0]);
        EXPECT_TRUE(Contains(u.output, "usage: vtsctl")) << u.output;
    }
    ProcessResult help = none.Ctl({"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.output, "drop-connection"));
}

TEST(ControlChannel, HostileInputNeverTakesTheServerDown)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start());

    // A well-formed record of a message nobody knows is answered and otherwise ignored.
    int s = server.ConnectChannel();
    ASSERT_GE(s, 0);
    ASSERT_TRUE(SendRaw(s, Wire(MakeChannelRecord(0x8000, 1, 2))));
    ChannelRecord answer{};
    ASSERT_TRUE(ReadRecord(s, &answer, 3s));
    EXPECT_EQ(answer.message, static_cast<uint32>(ChannelAck));
    EXPECT_EQ(answer.wParam, 0x8000u);
    // Records the server itself sends mean nothing coming from a client.
    for (uint32 message : {ChannelAck, ChannelStatusReply, ChannelClientConnected}) {
        ASSERT_TRUE(SendRaw(s, Wire(MakeChannelRecord(message, 1, 1))));
        ASSERT_TRUE(ReadRecord(s, &answer, 3s));
        EXPECT_EQ(answer.wParam, message);
    }
    close(s);

    auto withLength = [](uint32 length) {
        std::vector<uint8> w = Wire(MakeChannelRecord(0x004A, 0, 0x7FFF));
        std::memcpy(&w[16], &length, 4);
        return w;
    };
    std::vector<uint8> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8>(i * 131 + 7);
    const std::vector<std::vector<uint8>> malformed = {
        garbage, withLength(0xFFFFFFFFu), withLength(ChannelMaxPayload + 1), withLength(0x7FFFFFFFu)};
    for (const auto& bytes : malformed) {
        int h = server.ConnectChannel();
        ASSERT_GE(h, 0);
        SendRaw(h, bytes);
        EXPECT_TRUE(ServerClosed(h, 3s));
        close(h);
        EXPECT_TRUE(StatusWorks(server));
    }

    // Half a record, then gone; a header that promises more than ever comes; short payloads.
    {
        int h = server.ConnectChannel();
        std::vector<uint8> w = Wire(MakeChannelRecord(0x7FFB, 0, 0));
        SendRaw(h, std::vector<uint8>(w.begin(), w.begin() + 7));
        close(h);
        int p = server.ConnectChannel();
        std::vector<uint8> promise = withLength(200);
        promise.resize(ChannelHeaderSize + 10);
        SendRaw(p, promise);
        ChannelRecord shortRect = MakeChannelRecord(0x004A, 0, 0x7FFF);
        shortRect.payloadSize = 3;
        int q = server.ConnectChannel();
        ASSERT_TRUE(SendRaw(q, Wire(shortRect)));
        ASSERT_TRUE(ReadRecord(q, &answer, 3s));
        EXPECT_EQ(answer.wParam, 0x004Au);
        EXPECT_TRUE(StatusWorks(server));
        close(p);
        close(q);
    }

    // More connections than the server keeps: the extra ones are closed, the server goes on.
    std::vector<int> crowd;
    for (int i = 0; i < 48; ++i) crowd.push_back(server.ConnectChannel());
    std::this_thread::sleep_for(300ms);
    for (int c : crowd) if (c >= 0) close(c);
    EXPECT_TRUE(StatusWorks(server));
    EXPECT_TRUE(server.Server()->Running());
}

TEST(ControlChannel, IdleConnectionsAreLetGo)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    int s = server.ConnectChannel();
    ASSERT_GE(s, 0);
    EXPECT_TRUE(ServerClosed(s, 15s));
    close(s);
}

TEST(ControlChannel, WatchPrintsEveryBroadcastAndTheTrayClickShowsTheStatus)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    Watcher watcher(server);
    ASSERT_TRUE(watcher.WaitUntilWatching(server, 5s));
    size_t seen = watcher.Lines().size();
    EXPECT_EQ(watcher.Lines().back(), "WM_VTS_ClientConnected 0");

    {
        RfbTestClient viewer;
        ASSERT_TRUE(viewer.Connect(server.Port()));
        ASSERT_TRUE(viewer.Handshake());
        ASSERT_TRUE(watcher.WaitForLines(seen + 1, 5s));
        EXPECT_EQ(watcher.Lines()[seen], "WM_VTS_ClientConnected 1");
        EXPECT_EQ(server.Ctl({"announce"}).exitCode, 0);
        ASSERT_TRUE(watcher.WaitForLines(seen + 2, 5s));
        EXPECT_EQ(watcher.Lines()[seen + 1], "WM_VTS_ClientConnected 1");

        EXPECT_EQ(server.Ctl({"tray-click"}).exitCode, 0);
        ASSERT_TRUE(watcher.WaitForLines(seen + 3, 5s));
        EXPECT_EQ(watcher.Lines()[seen + 2],
                  "Vistelo Server: Version 4.0.0, Client 127.0.0.1, Disable Input off, "
                  "Disable Kbd. off");
        seen += 3;
    }
    ASSERT_TRUE(watcher.WaitForLines(seen + 1, 5s));
    EXPECT_EQ(watcher.Lines()[seen], "WM_VTS_ClientConnected 0");
    seen += 1;

    // Only the left button opens the dialog.
    int s = server.ConnectChannel();
    ASSERT_TRUE(SendRaw(s, Wire(MakeChannelRecord(0x7FFF, 0, 0x0204))));
    ChannelRecord answer{};
    ASSERT_TRUE(ReadRecord(s, &answer, 3s));
    close(s);
    EXPECT_EQ(server.Ctl({"nop"}).exitCode, 0);
    EXPECT_EQ(server.Ctl({"announce"}).exitCode, 0);
    ASSERT_TRUE(watcher.WaitForLines(seen + 1, 5s));
    EXPECT_EQ(watcher.Lines()[seen], "WM_VTS_ClientConnected 0");
    EXPECT_EQ(watcher.Lines().size(), seen + 1);

    // The watcher ends with the server.
    EXPECT_EQ(server.Ctl({"close"}).exitCode, 0);
    EXPECT_EQ(watcher.Proc()->Wait(10s), std::optional<int>(0));
}

}  // namespace
