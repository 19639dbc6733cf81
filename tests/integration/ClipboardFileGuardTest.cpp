// The host clipboard file is the user's own regular file under its very name: a symbolic link
// there is refused, whoever owns what it points to, neither read for viewers nor written
// through or replaced, and said once in the log.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

bool IsLinkTo(const std::string& path, const std::string& target)
{
    struct stat info {};
    char buffer[4096];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && length > 0 &&
           std::string(buffer, static_cast<size_t>(length)) == target;
}

bool Sync(RfbTestClient* viewer)
{
    return viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

}  // namespace

TEST(ClipboardFileGuard, SymbolicLinkIsRefusedNotReadNorWrittenThrough)
{
    TempDir dir;
    const std::string log = dir.Path() + "/log";
    const std::string target = dir.Path() + "/elsewhere";
    const std::string clipboard = dir.Path() + "/clipboard";
    std::ofstream(target, std::ios::binary) << "before";
    ASSERT_EQ(symlink(target.c_str(), clipboard.c_str()), 0);

    ServerProcess server("virtual:64x48x16", {{"VTS_CLIPBOARD", clipboard}, {"VTS_LOG", log}});
    ASSERT_TRUE(server.Start({"-m=2"}));
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()) && viewer.Handshake() &&
                viewer.SendSetEncodings({0}) && viewer.SendFullUpdateRequest(false) &&
                viewer.ReadUpdate(5000));

    const std::string refusal = "clipboard file " + clipboard + " refused: a symbolic link\n";
    EXPECT_TRUE(AwaitText(log, refusal, 5s)) << FileText(log);
    // The text behind the link never reaches the viewer, even when it changes there: nothing
    // at all arrives unasked.
    std::ofstream(target, std::ios::binary) << "changed elsewhere";
    EXPECT_TRUE(viewer.Silent(1500));

    // A viewer's text neither goes through the link nor takes its place.
    ASSERT_TRUE(viewer.SendClientCutText("from the viewer"));
    ASSERT_TRUE(Sync(&viewer));
    EXPECT_TRUE(viewer.Silent(1500));
    EXPECT_TRUE(IsLinkTo(clipboard, target));
    EXPECT_EQ(FileText(target), "changed elsewhere");
    EXPECT_EQ(Occurrences(FileText(log), refusal), 1u) << FileText(log);

    EXPECT_EQ(server.Ctl({"close"}).exitCode, 0);
    EXPECT_EQ(server.Server()->Wait(10s), std::optional<int>(0));
}
