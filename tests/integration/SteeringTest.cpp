// Every steering command of vtsctl acting on the real vtswce, seen from viewers, the input log
// and the status.
#include <gtest/gtest.h>

#include <chrono>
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
using Message = testsupport::RfbTestClient::Message;
using testsupport::ProcessResult;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

const int Width = 128;
const int Height = 96;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A black 128 x 96 screen of 32-bit pixels in a file, painted square by square.
class ScreenFile {
public:
    ScreenFile() : path(dir.Path() + "/screen.xrgb")
    {
        std::ofstream(path, std::ios::binary) << std::string(Width * Height * 4, '\0');
    }
    std::string Setting() const { return "file:" + path + ":128x96x32"; }
    void Paint(int x, int y, int size, uint32_t rgb)
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        for (int row = y; row < y + size; ++row) {
            f.seekp((row * Width + x) * 4);
            for (int col = 0; col < size; ++col) {
                const char pixel[4] = {char(rgb & 0xFF), char((rgb >> 8) & 0xFF), char(rgb >> 16), 0};
                f.write(pixel, 4);
            }
        }
    }

private:
    TempDir dir;
    std::string path;
};

// A viewer that has its first full update.
bool Join(RfbTestClient* viewer, const ServerProcess& server, const std::string& password = "")
{
    return viewer->Connect(server.Port()) && viewer->Handshake(password) &&
           viewer->SendSetEncodings({0}) && viewer->SendFullUpdateRequest(false) &&
           viewer->ReadUpdate(5000);
}

bool AllRectsWithin(const RfbTestClient& viewer, int left, int top, int right, int bottom)
{
    for (const auto& r : viewer.lastRects)
        if (r.x < left || r.y < top || r.x + r.w > right || r.y + r.h > bottom) return false;
    return !viewer.lastRects.empty();
}

size_t CountLines(const std::string& path, const std::string& prefix)
{
    std::ifstream in(path);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

// Input goes in order with the viewer's other messages: once the answer to a full request
// has come, everything sent before it has been handled.
bool SendInputAndSync(RfbTestClient* viewer, bool key, bool pointer)
{
    bool ok = true;
    if (pointer) ok = ok && viewer->SendPointerEvent(1, 10, 10) && viewer->SendPointerEvent(0, 11, 11);
    if (key) ok = ok && viewer->SendKeyEvent(true, 'a') && viewer->SendKeyEvent(false, 'a');
    return ok && viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

TEST(Steering, ReportedRectanglesAndPolling)
{
    ScreenFile screen;
    ServerProcess server(screen.Setting());
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server));

    // Polling: a change anywhere is found.
    screen.Paint(5, 5, 4, 0xFF0000);
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_EQ(viewer.Colour(6, 6), 0xFF0000u);

    // Reported changes only: an unreported change stays unseen...
    ASSERT_EQ(server.Ctl({"reported"}).exitCode, 0);
    screen.Paint(70, 70, 4, 0x00FF00);
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    // ...until its rectangle is reported (right and bottom inclusive), which answers the
    // pending request with that area alone.
    ASSERT_EQ(server.Ctl({"rect", "64", "64", "95", "95"}).exitCode, 0);
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_TRUE(AllRectsWithin(viewer, 64, 64, 96, 96));
    EXPECT_EQ(viewer.Colour(71, 71), 0x00FF00u);

    // A report of an unchanged area sends nothing; polling again finds the change.
    screen.Paint(10, 80, 4, 0x0000FF);
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    ASSERT_EQ(server.Ctl({"rect", "100", "0", "110", "10"}).exitCode, 0);
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    ASSERT_EQ(server.Ctl({"poll"}).exitCode, 0);
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_EQ(viewer.Colour(11, 81), 0x0000FFu);

    // A report alone switches to reported changes; one wholly off the screen reaches nobody
    // but the switch has happened already.
    ASSERT_EQ(server.Ctl({"rect", "0", "0", "0", "0"}).exitCode, 0);
    ASSERT_EQ(server.Ctl({"rect", "-20", "-20", "-10", "-10"}).exitCode, 0);
    screen.Paint(100, 10, 4, 0xFFFFFF);
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    EXPECT_EQ(viewer.ReadMessage(1500), Message::TimedOut);
    ASSERT_EQ(server.Ctl({"rect", "-5", "-5", "127", "95"}).exitCode, 0);
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_EQ(viewer.Colour(101, 11), 0xFFFFFFu);
}

TEST(Steering, StopClientsAndDropConnection)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"-m=3"}));
    RfbTestClient oldest, middle, newest;
    ASSERT_TRUE(Join(&oldest, server));
    ASSERT_TRUE(Join(&middle, server));
    ASSERT_TRUE(Join(&newest, server));

    ProcessResult status = server.Ctl({"status"});
    EXPECT_TRUE(Contains(status.output, "Client: 127.0.0.1\n")) << status.output;

    // Drop Connection ends the oldest only.
    ASSERT_EQ(server.Ctl({"drop-connection"}).exitCode, 0);
    EXPECT_TRUE(oldest.WaitForClose(3000));
    ASSERT_TRUE(middle.SendFullUpdateRequest(false));
    EXPECT_TRUE(middle.ReadUpdate(3000));

    ASSERT_EQ(server.Ctl({"stop-clients"}).exitCode, 0);
    EXPECT_TRUE(middle.WaitForClose(3000));
    EXPECT_TRUE(newest.WaitForClose(3000));

    // With nobody left the status shows no address and dropping does nothing.
    std::this_thread::sleep_for(300ms);
    status = server.Ctl({"status"});
    EXPECT_TRUE(Contains(status.output, "Client: \n")) << status.output;
    EXPECT_EQ(server.Ctl({"drop-connection"}).exitCode, 0);
    RfbTestClient later;
    EXPECT_TRUE(Join(&later, server));
}

TEST(Steering, InputMessageActsOnCurrentAndLaterViewers)
{
    TempDir logDir;
    std::string log = logDir.Path() + "/input.log";
    ServerProcess server("virtual", {{"VTS_INPUT_LOG", log}});
    ASSERT_TRUE(server.Start({"-m=2"}));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server));

    ASSERT_TRUE(SendInputAndSync(&viewer, true, true));
    size_t mouse = CountLines(log, "mouse"), keys = CountLines(log, "key");
    EXPECT_GT(mouse, 0u);
    EXPECT_GT(keys, 0u);

    ASSERT_EQ(server.Ctl({"input", "off"}).exitCode, 0);
    ASSERT_TRUE(SendInputAndSync(&viewer, true, true));
    EXPECT_EQ(CountLines(log, "mouse"), mouse);
    EXPECT_EQ(CountLines(log, "key"), keys);
    EXPECT_TRUE(Contains(server.Ctl({"status"}).output, "Disable Input: on"));

    // Later connections start blocked as well.
    RfbTestClient later;
    ASSERT_TRUE(Join(&later, server));
    ASSERT_TRUE(SendInputAndSync(&later, true, true));
    EXPECT_EQ(CountLines(log, "mouse"), mouse);

    ASSERT_EQ(server.Ctl({"input", "on"}).exitCode, 0);
    ASSERT_TRUE(SendInputAndSync(&viewer, true, true));
    EXPECT_GT(CountLines(log, "mouse"), mouse);
    EXPECT_GT(CountLines(log, "key"), keys);
}

TEST(Steering, DialogSwitchesChangeOnlyLaterConnections)
{
    TempDir logDir;
    std::string log = logDir.Path() + "/input.log";
    ServerProcess server("virtual", {{"VTS_INPUT_LOG", log}});
    ASSERT_TRUE(server.Start({"-m=4"}));
    RfbTestClient before;
    ASSERT_TRUE(Join(&before, server));

    ASSERT_EQ(server.Ctl({"disable-input", "on"}).exitCode, 0);
    ProcessResult status = server.Ctl({"status"});
    EXPECT_TRUE(Contains(status.output, "Disable Input: on\nDisable Kbd.: off")) << status.output;

    size_t mouse = CountLines(log, "mouse");
    ASSERT_TRUE(SendInputAndSync(&before, false, true));
    EXPECT_GT(CountLines(log, "mouse"), mouse) << "an existing viewer keeps its input";

    RfbTestClient blocked;
    ASSERT_TRUE(Join(&blocked, server));
    mouse = CountLines(log, "mouse");
    size_t keys = CountLines(log, "key");
    ASSERT_TRUE(SendInputAndSync(&blocked, true, true));
    EXPECT_EQ(CountLines(log, "mouse"), mouse);
    EXPECT_EQ(CountLines(log, "key"), keys);

    ASSERT_EQ(server.Ctl({"disable-input", "off"}).exitCode, 0);
    ASSERT_EQ(server.Ctl({"disable-keyboard", "on"}).exitCode, 0);
    EXPECT_TRUE(Contains(server.Ctl({"status"}).output, "Disable Input: off\nDisable Kbd.: on"));
    RfbTestClient noKeys;
    ASSERT_TRUE(Join(&noKeys, server));
    ASSERT_TRUE(SendInputAndSync(&noKeys, true, true));
    EXPECT_GT(CountLines(log, "mouse"), mouse);
    EXPECT_EQ(CountLines(log, "key"), keys);
    // The blocked viewer stays blocked: the switch was for later connections.
    mouse = CountLines(log, "mouse");
    ASSERT_TRUE(SendInputAndSync(&blocked, false, true));
    EXPECT_EQ(CountLines(log, "mouse"), mouse);
}

TEST(Steering, StartOptionsShowInTheStatus)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start({"-i", "-k"}));
    ProcessResult status = server.Ctl({"status"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_EQ(status.output, "Version: 4.0.0\nClient: \nDisable Input: on\nDisable Kbd.: on\n");
}

TEST(Steering, PaletteChangedSendsTheColourMapAgain)
{
    ScreenFile screen;
    ServerProcess server(screen.Setting());
    ASSERT_TRUE(server.Start({"-8"}));
    RfbTestClient viewer;
    ASSERT_TRUE(Join(&viewer, server));
    ASSERT_EQ(viewer.colourMaps, 1);

    // No change and no palette news: the request stays pending, nothing comes.
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    EXPECT_EQ(viewer.ReadMessage(1200), Message::TimedOut);
    EXPECT_EQ(server.Ctl({"nop"}).exitCode, 0);
    EXPECT_EQ(viewer.ReadMessage(1200), Message::TimedOut);

    ASSERT_EQ(server.Ctl({"palette-changed"}).exitCode, 0);
    EXPECT_EQ(viewer.ReadMessage(3000), Message::ColourMap);
    EXPECT_EQ(viewer.colourMaps, 2);
}

TEST(Steering, PasswordSetMismatchAndClear)
{
    ServerProcess server;
    ASSERT_TRUE(server.Start());
    // The whole handshake, so that no half-finished one holds up the listener.
    auto handshake = [&](const std::string& password, uint32_t* type) {
        RfbTestClient v;
        *type = 0;
        if (!v.Connect(server.Port()) || v.ReadVersion().size() != 12 || !v.SendVersion() ||
            !v.ReadUint32(type))
            return false;
        uint32_t result = 0;
        if (*type == 2 && (!v.AnswerChallenge(password) || !v.ReadUint32(&result) || result != 0))
            return false;
        return v.SendClientInit() && v.ReadServerInit();
    };
    auto securityType = [&] {
        uint32_t type = 0;
        handshake("", &type);
        return type;
    };
    auto accepts = [&](const std::string& password) {
        uint32_t type = 0;
        return handshake(password, &type);
    };
    ASSERT_EQ(securityType(), 1u);

    ProcessResult set = server.Ctl({"password"}, "secret\nsecret\n");
    EXPECT_EQ(set.exitCode, 0) << set.output;
    EXPECT_EQ(set.output, "");
    EXPECT_EQ(securityType(), 2u);
    EXPECT_TRUE(accepts("secret"));
    EXPECT_FALSE(accepts("secreT"));

    // A mismatch stores nothing; the dialog stays open for the next pair, and the input
    // ending then is Cancel.
    ProcessResult differ = server.Ctl({"password"}, "other\nothers\n");
    EXPECT_EQ(differ.exitCode, 1);
    EXPECT_TRUE(Contains(differ.output, ": Password 1 <> Password 2\nPlease tray again! - 0x"))
        << differ.output;
    EXPECT_TRUE(accepts("secret"));
    ProcessResult empty2 = server.Ctl({"password"}, "lonely\n");
    EXPECT_EQ(empty2.exitCode, 1);
    EXPECT_TRUE(Contains(empty2.output, "Password 1 <> Password 2"));
    EXPECT_TRUE(accepts("secret"));

    // Only 8 characters count, in each line; a second attempt after a mismatch works.
    ProcessResult longer = server.Ctl({"password"}, "a\nb\nabcdefghXYZ\nabcdefghQ\n");
    EXPECT_EQ(longer.exitCode, 0) << longer.output;
    EXPECT_TRUE(accepts("abcdefgh"));
    EXPECT_FALSE(accepts("secret"));

    // Lines are UTF-8: a password whose bytes do not fit the 8 stored ones is refused with its
    // box rather than cut, and nothing is stored; one of 8 characters in 8 bytes is taken.
    for (const char* tooLong : {"\xC3\xA4" "bcdefgh", "\xC3\xA4" "bcdefghXYZ", "\xE2\x82\xAC" "\xE2\x82\xAC" "\xE2\x82\xAC"}) {
        ProcessResult refused = server.Ctl({"password"}, std::string(tooLong) + "\n" + tooLong + "\n");
        EXPECT_EQ(refused.exitCode, 1) << tooLong;
        EXPECT_TRUE(Contains(refused.output, ": Password does not fit in 8 bytes\nPlease try again! - 0x"))
            << refused.output;
        EXPECT_TRUE(accepts("abcdefgh"));
    }
    ProcessResult umlauts = server.Ctl({"password"}, "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\n");
    EXPECT_EQ(umlauts.exitCode, 0) << umlauts.output;
    EXPECT_TRUE(accepts("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"));
    ASSERT_EQ(server.Ctl({"password"}, "abcdefgh\nabcdefgh\n").exitCode, 0);

    ProcessResult cancelled = server.Ctl({"password"}, "");
    EXPECT_EQ(cancelled.exitCode, 1);
    EXPECT_TRUE(accepts("abcdefgh"));

    ProcessResult cleared = server.Ctl({"password"}, "\n\n");
    EXPECT_EQ(cleared.exitCode, 0);
    EXPECT_TRUE(Contains(cleared.output, ": Server Password diasabled! - 0x")) << cleared.output;
    EXPECT_EQ(securityType(), 1u);
}

}  // namespace
