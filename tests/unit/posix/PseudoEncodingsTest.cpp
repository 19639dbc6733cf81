// What a viewer gets besides pixels, over loopback on a file screen: the pointer shape in the
// cursor encoding it asked for, updates that end with LastRect, fences answered and sent,
// and continuous updates paced by the fences the viewer returns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "rfb/ContinuousUpdates.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/TestFormats.h"
#include "support/posix/DelayRelay.h"

#include <atomic>
#include <thread>

using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

using Clock = std::chrono::steady_clock;
using Pixels = std::vector<uint8_t>;

const int Width = 96;
const int Height = 64;

// A picture that differs for every k: a 16 x 16 block that moves along the top rows.
Pixels Picture(int k)
{
    Pixels p(size_t(Width) * Height * 4);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            uint8_t* q = &p[(size_t(y) * Width + x) * 4];
            const bool block = y < 16 && x >= (k * 16) % Width && x < (k * 16) % Width + 16;
            q[0] = block ? uint8_t(40 * k) : uint8_t(x * 2);
            q[1] = block ? 0xFF : uint8_t(y * 3);
            q[2] = block ? uint8_t(255 - k) : 0x40;
            q[3] = 0;
        }
    }
    return p;
}

class PseudoTest : public ::testing::Test {
protected:
    PseudoTest() { testsupport::SetStoredPassword(""); }

    void Show(const Pixels& xrgb)
    {
        shown = xrgb;
        const std::string temporary = path + ".new";
        {
            std::ofstream out(temporary, std::ios::binary);
            out.write(reinterpret_cast<const char*>(xrgb.data()), std::streamsize(xrgb.size()));
        }
        ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
    }

    bool Open()
    {
        Show(Picture(0));
        screen.reset(new ScopedEnvironment(
            "VTS_SCREEN", "file:" + path + ":" + std::to_string(Width) + "x" +
                              std::to_string(Height) + "x32"));
        harness.reset(new ClientConnectionHarness());
        return harness->Connect(&client);
    }

    // The viewer's picture is the screen's, pixel for pixel (both in the screen's format).
    bool ShowsScreen() const
    {
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const uint8_t* q = &shown[(size_t(y) * Width + x) * 4];
                const uint32_t rgb = (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
                if ((client.Pixel(x, y) & 0xFFFFFF) != rgb) {
                    return false;
                }
            }
        }
        return true;
    }

    // Reads messages until one of kind comes (true) or something else ends the wait.
    bool ReadUntil(RfbTestClient::Message kind, int timeoutMs = 5000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            const auto m = client.ReadMessage(timeoutMs);
            if (m == kind) {
                return true;
            }
            if (m == RfbTestClient::Message::TimedOut || m == RfbTestClient::Message::Closed ||
                m == RfbTestClient::Message::Error) {
                return false;
            }
        }
        return false;
    }

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    Pixels shown;
    std::unique_ptr<ScopedEnvironment> screen;
    std::unique_ptr<ClientConnectionHarness> harness;
    RfbTestClient client;
};

struct CursorCase {
    const char* name;
    std::vector<int32_t> encodings;
    int32_t cursorEncoding;  // 0: none
};

class PointerShapeTest : public PseudoTest, public ::testing::WithParamInterface<CursorCase> {};

// A file screen has no pointer of its own: the viewer is sent the default dot, once, in the
// first update and before its pixels, in the encoding its list prefers.
TEST_P(PointerShapeTest, DefaultDotGoesOutOnceBeforeThePixels)
{
    const CursorCase& c = GetParam();
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.SendSetEncodings(c.encodings));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_TRUE(ShowsScreen());
    if (c.cursorEncoding == 0) {
        EXPECT_TRUE(client.cursors.empty());
        return;
    }
    ASSERT_EQ(client.cursors.size(), 1u);
    const auto& cursor = client.cursors[0];
    EXPECT_EQ(cursor.encoding, c.cursorEncoding);
    EXPECT_EQ(cursor.hotX, 3);
    EXPECT_EQ(cursor.hotY, 3);
    EXPECT_EQ(cursor.w, 7);
    EXPECT_EQ(cursor.h, 7);
    ASSERT_FALSE(client.lastRects.empty());
    EXPECT_EQ(client.lastRects[0].encoding, c.cursorEncoding);
    EXPECT_EQ(size_t(client.lastRectangleCount), client.lastRects.size());

    // The shape did not change: the next update carries pixels only.
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    Show(Picture(1));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_EQ(client.cursors.size(), 1u);
    for (const auto& r : client.lastRects) {
        EXPECT_GE(r.encoding, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PointerShapeTest,
    ::testing::Values(CursorCase{"NoCursorEncoding", {5, 0}, 0},
                      CursorCase{"RichCursor", {5, -239}, -239},
                      CursorCase{"XCursorAlone", {0, -240}, -240},
                      CursorCase{"RichBeforeX", {-240, 0, -239}, -239},
                      CursorCase{"AlphaWhereAsked", {0, -240, -314, -239}, -314}),
    [](const ::testing::TestParamInfo<CursorCase>& info) { return info.param.name; });

// The rich cursor's pixels are in the viewer's format: a new format sends the shape again, in
// it, even when nothing else changed.
TEST_F(PseudoTest, RichCursorFollowsThePixelFormat)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.SendSetEncodings({0, -239}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_EQ(client.cursors.size(), 1u);
    EXPECT_EQ(client.cursors[0].body.size(), 7u * 7 * 4 + 7);

    ASSERT_TRUE(client.SendSetPixelFormat(testsupport::Rgb565(0)));
    ASSERT_TRUE(client.SendUpdateRequest(true, 0, 0, 1, 1));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_EQ(client.cursors.size(), 2u);
    EXPECT_EQ(client.cursors[1].body.size(), 7u * 7 * 2 + 7);
    // The ring is black, the centre white.
    EXPECT_EQ(client.cursors[1].body[0], 0);
    EXPECT_EQ(client.cursors[1].body[2 * (3 * 7 + 3)], 0xFF);
    EXPECT_EQ(client.cursors[1].body[2 * (3 * 7 + 3) + 1], 0xFF);
}

TEST_F(PseudoTest, LastRectEndsUpdatesOfAViewerThatAsks)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.SendSetEncodings({5, -224, -239}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_EQ(client.lastRectangleCount, 0xFFFF);
    EXPECT_TRUE(client.lastUpdateEndedWithLastRect);
    EXPECT_EQ(client.cursors.size(), 1u);
    EXPECT_TRUE(ShowsScreen());

    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    Show(Picture(2));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_TRUE(client.lastUpdateEndedWithLastRect);
    EXPECT_FALSE(client.lastRects.empty());
    EXPECT_TRUE(ShowsScreen());

    // Without it in the list, counted updates again.
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_FALSE(client.lastUpdateEndedWithLastRect);
    EXPECT_EQ(size_t(client.lastRectangleCount), client.lastRects.size());
}

// Listing the fence and continuous updates is answered with a fence request and
// EndOfContinuousUpdates; the viewer's fence requests come back with the flags the server
// keeps and the same payload.
TEST_F(PseudoTest, FencesAreAnnouncedAndAnswered)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.SendSetEncodings({0, -312, -313}));
    ASSERT_TRUE(ReadUntil(RfbTestClient::Message::Fence));
    EXPECT_NE(client.fences.back().flags & 0x80000000u, 0u);
    ASSERT_TRUE(ReadUntil(RfbTestClient::Message::EndOfContinuousUpdates));

    const struct {
        uint32_t flags;
        size_t payload;
        uint32_t answer;
    } cases[] = {
        {0x80000000u, 0, 0},
        {0x80000000u | 1 | 2 | 4 | 0x100, 64, 1 | 2 | 4},
        {0x80000000u | 4, 5, 4},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> payload(c.payload);
        for (size_t i = 0; i < payload.size(); ++i) {
            payload[i] = uint8_t(i * 7 + 1);
        }
        ASSERT_TRUE(client.SendFence(c.flags, payload));
        ASSERT_TRUE(ReadUntil(RfbTestClient::Message::Fence));
        EXPECT_EQ(client.fences.back().flags, c.answer);
        EXPECT_EQ(client.fences.back().payload, payload);
    }
    // A fence answer of the viewer's own making is taken silently; listing again announces
    // nothing again.
    ASSERT_TRUE(client.SendFence(1, {1, 2, 3}));
    ASSERT_TRUE(client.SendSetEncodings({0, -312, -313}));
    EXPECT_TRUE(client.Silent(600));
}

TEST_F(PseudoTest, FencePayloadOverTheLimitEndsTheConnection)
{
    ASSERT_TRUE(Open());
    std::vector<uint8_t> m = {248, 0, 0, 0, 0x80, 0, 0, 0, 65};
    m.resize(m.size() + 65, 0x11);
    ASSERT_TRUE(client.SendBytes(m));
    EXPECT_TRUE(client.WaitForClose(5000));
}

// Continuous updates: every change comes without a request, each update followed by a
// fence request of the server's; no more than the window goes out while the viewer holds its
// answers back, and the rest follows once it answers. Disabling ends with
// EndOfContinuousUpdates and requests count again.
TEST_F(PseudoTest, ContinuousUpdatesArePacedByFences)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(client.SendSetEncodings({0, -312, -313}));
    ASSERT_TRUE(ReadUntil(RfbTestClient::Message::EndOfContinuousUpdates));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_TRUE(client.SendEnableContinuousUpdates(true, 0, 0, Width, Height));

    int k = 1;
    for (int round = 0; round < 4; ++round, ++k) {
        Show(Picture(k));
        const size_t fencesBefore = client.fences.size();
        ASSERT_TRUE(client.ReadUpdate(3000)) << "round " << round;
        // The fence follows its update.
        ASSERT_TRUE(ReadUntil(RfbTestClient::Message::Fence, 3000));
        EXPECT_GT(client.fences.size(), fencesBefore);
        EXPECT_EQ(client.fences.back().flags, 0x80000000u | 1u);
    }
    // The changes keep coming in whatever updates the watcher found them.
    for (int i = 0; i < 20 && !ShowsScreen(); ++i) {
        ASSERT_TRUE(ReadUntil(RfbTestClient::Message::FramebufferUpdate, 3000));
    }
    EXPECT_TRUE(ShowsScreen());

    // Answers held back: the screen changes on, but at most the window's updates arrive.
    client.answerFences = false;
    std::vector<RfbTestClient::ReceivedFence> held;
    int updates = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < end) {
        Show(Picture(++k));
        const size_t fencesBefore = client.fences.size();
        const auto m = client.ReadMessage(40);
        if (m == RfbTestClient::Message::FramebufferUpdate) {
            ++updates;
        }
        if (client.fences.size() > fencesBefore) {
            held.push_back(client.fences.back());
        }
        ASSERT_NE(m, RfbTestClient::Message::Closed);
        ASSERT_NE(m, RfbTestClient::Message::Error);
    }
    // The fence of the last update may still be on its way.
    for (int i = 0; i < 10; ++i) {
        const size_t fencesBefore = client.fences.size();
        const auto m = client.ReadMessage(300);
        if (m == RfbTestClient::Message::TimedOut) {
            break;
        }
        updates += m == RfbTestClient::Message::FramebufferUpdate ? 1 : 0;
        if (client.fences.size() > fencesBefore) {
            held.push_back(client.fences.back());
        }
    }
    EXPECT_LE(updates, int(ContinuousUpdates::MaxFencesInFlight));
    EXPECT_GE(updates, 1);
    EXPECT_EQ(held.size(), size_t(updates));

    // The answers let the updates flow again, up to the screen as it is now.
    client.answerFences = true;
    for (const auto& f : held) {
        ASSERT_TRUE(client.SendFence(f.flags & 7u, f.payload));
    }
    for (int i = 0; i < 40 && !ShowsScreen(); ++i) {
        ASSERT_TRUE(ReadUntil(RfbTestClient::Message::FramebufferUpdate, 3000));
    }
    EXPECT_TRUE(ShowsScreen());

    ASSERT_TRUE(client.SendEnableContinuousUpdates(false, 0, 0, Width, Height));
    ASSERT_TRUE(ReadUntil(RfbTestClient::Message::EndOfContinuousUpdates));
    // What a pending update still held may follow; after that, nothing without a request.
    for (int i = 0; i < 50 && client.ReadMessage(700) != RfbTestClient::Message::TimedOut; ++i) {
    }
    Show(Picture(++k));
    EXPECT_TRUE(client.Silent(1200));
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_TRUE(ShowsScreen());
}

// Over a link of 100 ms round trip, continuous updates paced by fences keep coming without
// requests while the screen keeps changing, and end with the picture exact. The rates of both
// ways are printed for comparison (speed goals are not asserted here).
TEST_F(PseudoTest, ContinuousUpdatesFlowOverALongRoundTrip)
{
    Show(Picture(0));
    screen.reset(new ScopedEnvironment(
        "VTS_SCREEN", "file:" + path + ":" + std::to_string(Width) + "x" +
                          std::to_string(Height) + "x32"));
    harness.reset(new ClientConnectionHarness());
    testsupport::DelayRelay relay(harness->TablePort(), 50);
    ASSERT_NE(relay.Port(), 0);

    std::atomic<bool> changing{true};
    std::atomic<int> k{0};
    std::thread painter([&] {
        while (changing) {
            Show(Picture(++k));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const auto measure = std::chrono::milliseconds(3000);

    // One request per update.
    int requested = 0;
    {
        RfbTestClient viewer;
        ASSERT_TRUE(harness->AcceptAt(&viewer, relay.Port()));
        ASSERT_TRUE(viewer.Handshake());
        ASSERT_TRUE(harness->WaitAdmitted());
        ASSERT_TRUE(viewer.SendSetEncodings({0}));
        ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
        ASSERT_TRUE(viewer.ReadUpdate());
        const auto end = Clock::now() + measure;
        while (Clock::now() < end) {
            ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
            ASSERT_TRUE(viewer.ReadUpdate());
            ++requested;
        }
        viewer.Close();
        ASSERT_TRUE(harness->WaitRemoved(10000));
    }

    // Continuous updates, the same link, the same changes.
    int continuous = 0;
    ASSERT_TRUE(harness->AcceptAt(&client, relay.Port()));
    ASSERT_TRUE(client.Handshake());
    ASSERT_TRUE(harness->WaitAdmitted());
    ASSERT_TRUE(client.SendSetEncodings({0, -312, -313}));
    ASSERT_TRUE(ReadUntil(RfbTestClient::Message::EndOfContinuousUpdates));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_TRUE(client.SendEnableContinuousUpdates(true, 0, 0, Width, Height));
    const auto end = Clock::now() + measure;
    while (Clock::now() < end) {
        const auto m = client.ReadMessage(1000);
        ASSERT_NE(m, RfbTestClient::Message::TimedOut);
        ASSERT_NE(m, RfbTestClient::Message::Closed);
        ASSERT_NE(m, RfbTestClient::Message::Error);
        continuous += m == RfbTestClient::Message::FramebufferUpdate ? 1 : 0;
    }
    changing = false;
    painter.join();
    std::printf("updates in %d ms over 100 ms round trip: %d requested, %d continuous\n",
                int(measure.count()), requested, continuous);
    EXPECT_GT(requested, 0);
    EXPECT_GT(continuous, 0);

    for (int i = 0; i < 50 && !ShowsScreen(); ++i) {
        ASSERT_TRUE(ReadUntil(RfbTestClient::Message::FramebufferUpdate, 3000));
    }
    EXPECT_TRUE(ShowsScreen());
}

}  // namespace
