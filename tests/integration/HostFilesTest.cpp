// Host files that the environment names (the clipboard, the screen and its palette) turned into
// FIFOs, with the real vtswce and vtsctl: opening one for reading would wait for a writer that
// never comes. The server refuses them, says so once, serves on, and ends when told.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

bool IsFifo(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// True once the file holds part, looked at for at most timeout.
bool AwaitText(const std::string& path, const std::string& part, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (FileText(path).find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Handshake and a first update: what a new viewer needs from the screen.
bool Join(RfbTestClient* viewer, int port)
{
    return viewer->Connect(port) && viewer->Handshake() && viewer->SendSetEncodings({0}) &&
           viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

// Everything sent before the answer to a full request has been handled by then.
bool Sync(RfbTestClient* viewer)
{
    return viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

struct FifoCase {
    const char* name;
    int depth;           // of the screen; 0: the virtual screen
    const char* fifo;    // the name in the case's folder that becomes a FIFO
    const char* what;    // the log's word for the file
    bool underAViewer;   // a regular file at first, the FIFO put in its place once a viewer is in
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const FifoCase& c)
{
    return out << '"' << c.name << '"';
}

class FifoAtAHostFile : public ::testing::TestWithParam<FifoCase> {};

TEST_P(FifoAtAHostFile, ServerServesOnSaysSoOnceAndCloses)
{
    const FifoCase& c = GetParam();
    TempDir dir;
    const std::string log = dir.Path() + "/log";
    const std::string fifo = dir.Path() + "/" + c.fifo;
    const std::string screenFile = dir.Path() + "/screen";
    std::string screen = "virtual:64x48x16";
    if (c.depth != 0) {
        screen = "file:" + screenFile + ":64x48x" + std::to_string(c.depth);
        if (fifo != screenFile)
            std::ofstream(screenFile, std::ios::binary) << std::string(64 * 48 * c.depth / 8, '\1');
    }
    if (c.underAViewer)
        std::ofstream(fifo, std::ios::binary) << "before";
    else
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ServerProcess server(screen, {{"VTS_CLIPBOARD", dir.Path() + "/clipboard"},
                                  {"VTS_LOG", log}});
    ASSERT_TRUE(server.Start({"-m=2"}));

    RfbTestClient first;
    ASSERT_TRUE(Join(&first, server.Port()));
    if (c.underAViewer) {
        // As a program that writes its files whole would put it there.
        const std::string fresh = fifo + ".new";
        ASSERT_EQ(mkfifo(fresh.c_str(), 0600), 0);
        ASSERT_EQ(std::rename(fresh.c_str(), fifo.c_str()), 0);
    }
    const std::string refusal = std::string(c.what) + " file " + fifo + " refused: not a regular file\n";
    EXPECT_TRUE(AwaitText(log, refusal, 5s)) << FileText(log);

    // The connection that hands over a text goes on, and so does a viewer that comes later.
    ASSERT_TRUE(first.SendClientCutText("from the viewer"));
    ASSERT_TRUE(Sync(&first)) << "the connection froze";
    RfbTestClient second;
    ASSERT_TRUE(Join(&second, server.Port())) << "a new viewer is not served";
    EXPECT_EQ(second.width, 64);
    EXPECT_EQ(second.height, 48);
    // Several looks of the clipboard watcher and several captures later, still said once.
    EXPECT_TRUE(first.Silent(2200));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Sync(&first));
        ASSERT_TRUE(Sync(&second));
    }
    EXPECT_EQ(Occurrences(FileText(log), refusal), 1u) << FileText(log);
    // Refused, not replaced: the viewer's text does not take the FIFO's place.
    EXPECT_TRUE(IsFifo(fifo));

    EXPECT_EQ(server.Ctl({"close"}).exitCode, 0);
    EXPECT_EQ(server.Server()->Wait(10s), std::optional<int>(0));
    EXPECT_TRUE(first.WaitForClose(3000));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FifoAtAHostFile,
    ::testing::Values(FifoCase{"ClipboardFromTheStart", 0, "clipboard", "clipboard", false},
                      FifoCase{"ClipboardUnderAViewer", 0, "clipboard", "clipboard", true},
                      FifoCase{"Screen", 32, "screen", "screen", false},
                      FifoCase{"ScreenUnderAViewer", 32, "screen", "screen", true},
                      FifoCase{"Palette", 8, "screen.pal", "palette", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
