// The screen's size changing under running viewers: `vtsctl resize` on a file screen, the size
// rectangles each kind of viewer is sent, the picture after them, the close of a viewer that
// can follow no size change, and SetDesktopSize refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

const int32_t DesktopSize = -223;
const int32_t ExtendedDesktopSize = -308;

// A different colour for every pixel, so that a picture read at the wrong width shows.
uint32_t PatternColour(int x, int y, int w, uint32_t seed)
{
    return ((uint32_t(x) * 7 + seed) & 0xFF) << 16 | ((uint32_t(y) * 5 + seed) & 0xFF) << 8 |
           ((uint32_t(y * w + x) * 3) & 0xFF);
}

// A 32-bit file screen, rewritten whole (by renaming a new file over it) at any size.
class SizedScreen {
public:
    SizedScreen(int w, int h) : path(dir.Path() + "/screen.xrgb"), setting("file:" + path + ":" +
        std::to_string(w) + "x" + std::to_string(h) + "x32")
    {
        Paint(w, h, 0);
    }
    void Paint(int w, int h, uint32_t seed)
    {
        std::string pixels(size_t(w) * h * 4, '\0');
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t c = PatternColour(x, y, w, seed);
                const size_t at = (size_t(y) * w + x) * 4;
                pixels[at] = char(c & 0xFF);
                pixels[at + 1] = char((c >> 8) & 0xFF);
                pixels[at + 2] = char(c >> 16);
            }
        }
        const std::string next = path + ".next";
        std::ofstream(next, std::ios::binary) << pixels;
        std::rename(next.c_str(), path.c_str());
    }

    TempDir dir;
    std::string path;
    std::string setting;
};

// The first pixel that differs from the pattern, as text; empty when the picture is exact.
std::string PictureDifference(const RfbTestClient& viewer, int w, int h, uint32_t seed)
{
    if (viewer.width != w || viewer.height != h) {
        return "size " + std::to_string(viewer.width) + "x" + std::to_string(viewer.height);
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (viewer.Colour(x, y) != PatternColour(x, y, w, seed)) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return "";
}

// Asks incrementally and reads updates until the picture is the pattern at w x h (the screen
// file is read at the watcher's pace), at most a few seconds.
bool FollowUntilExact(RfbTestClient* viewer, int w, int h, uint32_t seed, std::string* why)
{
    for (int i = 0; i < 40; ++i) {
        *why = PictureDifference(*viewer, w, h, seed);
        if (why->empty()) {
            return true;
        }
        if (!viewer->SendFullUpdateRequest(true) || !viewer->ReadUpdate(3000)) {
            *why += ", then no update";
            return false;
        }
    }
    return false;
}

std::vector<uint8_t> ExtendedBody(int w, int h)
{
    return {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 8),
            uint8_t(h), 0, 0, 0, 0};
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ViewerKind {
    const char* name;
    std::vector<int32_t> encodings;
    // The size rectangle the viewer is sent: ExtendedDesktopSize wherever it is listed.
    int32_t sizeEncoding;
};

class ScreenSizeTest : public ::testing::TestWithParam<ViewerKind> {};

TEST_P(ScreenSizeTest, ViewerFollowsAResizeWithTheSizeFirstAndThenTheWholeNewScreen)
{
    const ViewerKind& kind = GetParam();
    SizedScreen screen(128, 96);
    ServerProcess server(screen.setting);
    ASSERT_TRUE(server.Start({"-m=2"}));
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()) && viewer.Handshake());
    ASSERT_TRUE(viewer.SendSetEncodings(kind.encodings));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000));
    std::string why;
    ASSERT_TRUE(FollowUntilExact(&viewer, 128, 96, 0, &why)) << why;

    // An ExtendedDesktopSize viewer learns the layout at the start: the server's, done.
    if (kind.sizeEncoding == ExtendedDesktopSize) {
        ASSERT_EQ(viewer.sizes.size(), 1u);
        EXPECT_EQ(viewer.sizes[0].encoding, ExtendedDesktopSize);
        EXPECT_EQ(viewer.sizes[0].x, 0);
        EXPECT_EQ(viewer.sizes[0].y, 0);
        EXPECT_EQ(viewer.sizes[0].w, 128);
        EXPECT_EQ(viewer.sizes[0].h, 96);
        EXPECT_EQ(viewer.sizes[0].body, ExtendedBody(128, 96));
    } else {
        EXPECT_TRUE(viewer.sizes.empty());
    }
    const size_t before = viewer.sizes.size();

    // Wider and lower, then narrower and higher: each a new picture of its own.
    const struct { int w, h; uint32_t seed; } steps[] = {{200, 60, 40}, {72, 130, 90}};
    for (const auto& step : steps) {
        screen.Paint(step.w, step.h, step.seed);
        ASSERT_EQ(server.Ctl({"resize", std::to_string(step.w), std::to_string(step.h)}).exitCode,
                  0);
        // The update that carries the size starts with it.
        bool sized = false;
        for (int i = 0; i < 40 && !sized; ++i) {
            ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
            ASSERT_TRUE(viewer.ReadUpdate(3000));
            sized = viewer.sizes.size() > before;
        }
        ASSERT_TRUE(sized);
        ASSERT_EQ(viewer.sizes.size(), before + 1);
        const auto& size = viewer.sizes.back();
        EXPECT_EQ(viewer.lastRects.front().encoding, kind.sizeEncoding);
        EXPECT_EQ(size.encoding, kind.sizeEncoding);
        EXPECT_EQ(size.x, 0);
        EXPECT_EQ(size.y, 0);
        EXPECT_EQ(size.w, step.w);
        EXPECT_EQ(size.h, step.h);
        if (kind.sizeEncoding == ExtendedDesktopSize) {
            EXPECT_EQ(size.body, ExtendedBody(step.w, step.h));
        } else {
            EXPECT_TRUE(size.body.empty());
        }
        // The rest of that update is the whole new screen, exact.
        EXPECT_EQ(PictureDifference(viewer, step.w, step.h, step.seed), "");
        viewer.sizes.pop_back();
    }

    // A viewer that comes now is told the new size in ServerInit.
    RfbTestClient later;
    ASSERT_TRUE(later.Connect(server.Port()) && later.Handshake());
    EXPECT_EQ(later.width, 72);
    EXPECT_EQ(later.height, 130);
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, ScreenSizeTest,
    ::testing::Values(ViewerKind{"DesktopSizeRaw", {0, DesktopSize}, DesktopSize},
                      ViewerKind{"DesktopSizeZrle", {16, DesktopSize}, DesktopSize},
                      ViewerKind{"ExtendedHextile", {5, ExtendedDesktopSize}, ExtendedDesktopSize},
                      ViewerKind{"BothTight", {7, DesktopSize, ExtendedDesktopSize},
                                 ExtendedDesktopSize}),
    [](const ::testing::TestParamInfo<ViewerKind>& info) { return std::string(info.param.name); });

TEST(ScreenSize, ViewerThatTakesNeitherIsClosedWithALogLineOthersStay)
{
    SizedScreen screen(128, 96);
    TempDir logDir;
    const std::string log = logDir.Path() + "/server.log";
    ServerProcess server(screen.setting, {{"VTS_LOG", log}, {"VTS_LOG_LEVEL", "8"}});
    ASSERT_TRUE(server.Start({"-m=2"}));
    RfbTestClient plain, following;
    ASSERT_TRUE(plain.Connect(server.Port()) && plain.Handshake());
    ASSERT_TRUE(plain.SendSetEncodings({16}) && plain.SendFullUpdateRequest(false) &&
                plain.ReadUpdate(5000));
    ASSERT_TRUE(following.Connect(server.Port()) && following.Handshake());
    ASSERT_TRUE(following.SendSetEncodings({16, DesktopSize}) &&
                following.SendFullUpdateRequest(false) && following.ReadUpdate(5000));

    // A size request that is not taken changes nothing.
    ASSERT_EQ(server.Ctl({"resize", "0", "10"}).exitCode, 2);
    ASSERT_EQ(server.Ctl({"resize", "10"}).exitCode, 2);
    ASSERT_EQ(server.Ctl({"resize", "16385", "10"}).exitCode, 2);
    ASSERT_TRUE(plain.SendFullUpdateRequest(false) && plain.ReadUpdate(3000));

    screen.Paint(100, 50, 7);
    ASSERT_EQ(server.Ctl({"resize", "100", "50"}).exitCode, 0);
    ASSERT_TRUE(plain.SendFullUpdateRequest(true));
    EXPECT_TRUE(plain.WaitForClose(5000));
    std::string why;
    EXPECT_TRUE(FollowUntilExact(&following, 100, 50, 7, &why)) << why;
    EXPECT_NE(ReadAll(log).find("screen size now 100x50, the viewer cannot follow it, "
                                "connection ended"),
              std::string::npos)
        << ReadAll(log);
}

TEST(ScreenSize, SetDesktopSizeIsRefusedAsProhibited)
{
    SizedScreen screen(128, 96);
    ServerProcess server(screen.setting);
    ASSERT_TRUE(server.Start({"-m=2"}));
    RfbTestClient extended, plain;
    ASSERT_TRUE(extended.Connect(server.Port()) && extended.Handshake());
    ASSERT_TRUE(extended.SendSetEncodings({0, ExtendedDesktopSize}) &&
                extended.SendFullUpdateRequest(false) && extended.ReadUpdate(5000));
    ASSERT_EQ(extended.sizes.size(), 1u);

    // Answered with this viewer's reason and the prohibited status, at the size there is;
    // several screens are read past whole.
    for (int screens : {1, 3}) {
        extended.sizes.clear();
        ASSERT_TRUE(extended.SendSetDesktopSize(640, 480, screens));
        ASSERT_TRUE(extended.SendFullUpdateRequest(true));
        ASSERT_TRUE(extended.ReadUpdate(3000));
        ASSERT_EQ(extended.sizes.size(), 1u) << screens;
        EXPECT_EQ(extended.sizes[0].encoding, ExtendedDesktopSize);
        EXPECT_EQ(extended.sizes[0].x, 1);
        EXPECT_EQ(extended.sizes[0].y, 1);
        EXPECT_EQ(extended.sizes[0].w, 128);
        EXPECT_EQ(extended.sizes[0].h, 96);
        EXPECT_EQ(extended.sizes[0].body, ExtendedBody(128, 96));
        EXPECT_EQ(extended.width, 128);
    }

    // A viewer that never listed ExtendedDesktopSize gets no answer and goes on.
    ASSERT_TRUE(plain.Connect(server.Port()) && plain.Handshake());
    ASSERT_TRUE(plain.SendSetEncodings({0}) && plain.SendFullUpdateRequest(false) &&
                plain.ReadUpdate(5000));
    ASSERT_TRUE(plain.SendSetDesktopSize(640, 480, 2));
    ASSERT_TRUE(plain.SendFullUpdateRequest(false) && plain.ReadUpdate(3000));
    EXPECT_TRUE(plain.sizes.empty());
    EXPECT_EQ(plain.width, 128);
}

// The virtual screen takes the new size too, drawn afresh at it.
TEST(ScreenSize, VirtualScreenResizes)
{
    ServerProcess server("virtual:320x200x16");
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.Connect(server.Port()) && viewer.Handshake());
    ASSERT_TRUE(viewer.SendSetEncodings({16, DesktopSize}) &&
                viewer.SendFullUpdateRequest(false) && viewer.ReadUpdate(5000));
    ASSERT_EQ(server.Ctl({"resize", "480", "272"}).exitCode, 0);
    for (int i = 0; i < 40 && viewer.sizes.empty(); ++i) {
        ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
        ASSERT_TRUE(viewer.ReadUpdate(3000));
    }
    ASSERT_EQ(viewer.sizes.size(), 1u);
    EXPECT_EQ(viewer.width, 480);
    EXPECT_EQ(viewer.height, 272);
    // Rectangles of the whole new screen followed.
    int rightmost = 0, lowest = 0;
    for (const auto& r : viewer.lastRects) {
        if (r.encoding >= 0) {
            rightmost = std::max(rightmost, r.x + r.w);
            lowest = std::max(lowest, r.y + r.h);
        }
    }
    EXPECT_EQ(rightmost, 480);
    EXPECT_EQ(lowest, 272);
}

}  // namespace
