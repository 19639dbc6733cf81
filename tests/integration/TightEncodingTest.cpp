// Tight through the real vtswce: the first of Raw, Hextile, Tight and ZRLE that a viewer lists
// is what it gets, levels anywhere in the list; a viewer asking as noVNC does (Tight, Hextile,
// Raw, quality 6, compress level 2) sees the desktop picture exactly, in no more than 1.2
// times the bytes a ZRLE viewer is sent for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

namespace {

using testsupport::RfbTestClient;
using testsupport::ServerProcess;

// The pixel format noVNC asks for: red in the low byte.
const PixelFormat NoVncFormat = testsupport::MakeFormat(32, 24, 0, 1, 255, 255, 255, 0, 8, 16);

struct Fetched {
    bool ok = false;
    uint64_t bytes = 0;
    std::vector<int32_t> encodings;
    int wrongPixels = 0;
};

// One whole-screen update of the desktop picture for a viewer with these encodings.
Fetched FetchScreen(const ServerProcess& server, const std::vector<int32_t>& encodings,
                    const std::vector<uint8_t>& screen)
{
    Fetched result;
    RfbTestClient viewer;
    if (!viewer.Connect(server.Port()) || !viewer.Handshake() ||
        !viewer.SendSetPixelFormat(NoVncFormat) || !viewer.SendSetEncodings(encodings)) {
        return result;
    }
    const uint64_t before = viewer.bytesReceived;
    if (!viewer.SendFullUpdateRequest(false) || !viewer.ReadUpdate(10000)) {
        ADD_FAILURE() << "no update: " << viewer.decodeError;
        return result;
    }
    result.bytes = viewer.bytesReceived - before;
    for (const auto& r : viewer.lastRects) {
        result.encodings.push_back(r.encoding);
    }
    for (int y = 0; y < viewer.height; ++y) {
        for (int x = 0; x < viewer.width; ++x) {
            const uint8_t* p = &screen[(static_cast<size_t>(y) * viewer.width + x) * 4];
            const uint32_t expected = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
            result.wrongPixels += viewer.Colour(x, y) != expected;
        }
    }
    result.ok = true;
    return result;
}

class TightEncodingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        screen = testsupport::LoadTestScreen("desktop");
        ASSERT_FALSE(screen.empty());
        server = std::make_unique<ServerProcess>("file:" + testsupport::TestScreenPath("desktop") +
                                                 ":1024x768x32");
        ASSERT_TRUE(server->Start());
    }

    std::vector<uint8_t> screen;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(TightEncodingTest, TheFirstListedEncodingWeHaveIsUsed)
{
    struct Case {
        std::vector<int32_t> list;
        int32_t expected;
    };
    const Case cases[] = {
        {{7, 5, 0, -26, -254}, 7},  // noVNC
        {{-26, -254, 7}, 7},        // levels first
        {{7}, 7},                   // lossless
        {{16, 7, 5}, 16},
        {{5, 7, 16}, 5},
        {{2, 7}, 7},                // RRE is not served
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("first listed " + std::to_string(c.list[0]));
        const Fetched f = FetchScreen(*server, c.list, screen);
        ASSERT_TRUE(f.ok);
        ASSERT_FALSE(f.encodings.empty());
        for (int32_t e : f.encodings) {
            ASSERT_EQ(e, c.expected);
        }
        EXPECT_EQ(f.wrongPixels, 0) << "the picture is not exact";
    }
}

TEST_F(TightEncodingTest, NoVncsListCostsLittleMoreThanZrle)
{
    const Fetched tight = FetchScreen(*server, {7, 5, 0, -26, -254}, screen);
    const Fetched zrle = FetchScreen(*server, {16}, screen);
    ASSERT_TRUE(tight.ok && zrle.ok);
    EXPECT_EQ(tight.wrongPixels, 0);
    std::printf("desktop, whole screen: Tight %llu bytes, ZRLE %llu bytes\n",
                static_cast<unsigned long long>(tight.bytes),
                static_cast<unsigned long long>(zrle.bytes));
    EXPECT_LE(tight.bytes * 10, zrle.bytes * 12);
}

}  // namespace
