// Colour maps and palette screens through the real vtswce: who is sent SetColourMapEntries
// and when, and that every pixel a colour-map viewer and a true-colour viewer put together has
// the screen's colour, also after the palette changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

namespace {

using Message = testsupport::RfbTestClient::Message;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

const int Width = 160;
const int Height = 120;

// Written whole and renamed into place, so a capture never sees half of it.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
}

int CountOf(const std::vector<Message>& messages, Message kind)
{
    int n = 0;
    for (Message m : messages) n += m == kind;
    return n;
}

// Connected with the given format, Raw and Hextile, before any update request.
bool Connect(RfbTestClient* viewer, const ServerProcess& server, const PixelFormat& format)
{
    return viewer->Connect(server.Port()) && viewer->Handshake() &&
           viewer->SendSetPixelFormat(format) && viewer->SendSetEncodings({5, 0});
}

// Pixels whose colour differs from expected(x, y) (0xRRGGBB), with the first one described.
template <typename Expected>
::testing::AssertionResult ShowsColours(const RfbTestClient& viewer, Expected expected)
{
    int wrong = 0;
    std::string first;
    for (int y = 0; y < viewer.height; ++y) {
        for (int x = 0; x < viewer.width; ++x) {
            const uint32_t want = expected(x, y), got = viewer.Colour(x, y);
            if (got != want && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d) is %06X, not %06X", x, y, got, want);
                first = text;
            }
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels wrong, first " << first;
}

// An 8-bit screen file showing every index many times, with its palette beside it.
class PaletteScreen {
public:
    PaletteScreen() : path(dir.Path() + "/screen")
    {
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x) indexes.push_back(uint8_t(x * 3 + y * 37 + (x / 16) * 7));
        WriteFile(path, indexes);
        WritePalette(0);
    }
    std::string Setting() const
    {
        return "file:" + path + ":" + std::to_string(Width) + "x" + std::to_string(Height) + "x8";
    }
    // 256 different colours, each seed another arrangement of them.
    void WritePalette(int seed)
    {
        palette.clear();
        for (int i = 0; i < 256; ++i) {
            const int j = (i * 5 + seed * 77) & 0xFF;
            palette.push_back(uint8_t(j));
            palette.push_back(uint8_t(255 - j));
            palette.push_back(uint8_t(j * 3 + seed * 40));
        }
        WriteFile(path + ".pal", palette);
    }
    uint32_t ColourAt(int x, int y) const
    {
        const uint8_t i = indexes[size_t(y) * Width + x];
        return (uint32_t(palette[i * 3]) << 16) | (uint32_t(palette[i * 3 + 1]) << 8) |
               palette[i * 3 + 2];
    }

private:
    TempDir dir;
    std::string path;
    Bytes indexes;
    Bytes palette;
};

class PaletteDisplay : public ::testing::TestWithParam<bool> {};

// Both viewers see the palette's colours, and after a change of palette the new ones: the
// colour-map viewer through the map that comes before its update, the true-colour viewer in
// the pixels themselves, for a full request and for an incremental one.
TEST_P(PaletteDisplay, EveryViewerSeesThePalettesColoursBeforeAndAfterAChange)
{
    const bool forced = GetParam();
    PaletteScreen screen;
    ServerProcess server(screen.Setting());
    ASSERT_TRUE(server.Start(forced ? std::vector<std::string>{"-8", "-m=3"}
                                    : std::vector<std::string>{"-m=3"}));
    RfbTestClient mapped, trueColour, incremental;
    ASSERT_TRUE(Connect(&mapped, server, testsupport::ColourMap8()));
    ASSERT_TRUE(Connect(&trueColour, server, testsupport::Rgb888(0)));
    ASSERT_TRUE(Connect(&incremental, server, testsupport::Rgb565(1)));
    auto colour = [&](int x, int y) { return screen.ColourAt(x, y); };
    // Each component scaled to the viewer's maximum, (c * max + 127) / 255, and back to 8 bits
    // as the viewer shows it.
    auto colour565 = [&](int x, int y) {
        const uint32_t c = screen.ColourAt(x, y);
        auto shown = [](uint32_t v, uint32_t max) { return ((v * max + 127) / 255 * 255 + max / 2) / max; };
        return (shown(c >> 16, 31) << 16) | (shown((c >> 8) & 0xFF, 63) << 8) | shown(c & 0xFF, 31);
    };

    for (RfbTestClient* v : {&mapped, &trueColour, &incremental}) {
        ASSERT_TRUE(v->SendFullUpdateRequest(false));
        ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
    }
    ASSERT_EQ(mapped.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
    EXPECT_TRUE(ShowsColours(mapped, colour));
    EXPECT_EQ(trueColour.colourMaps, 0);
    EXPECT_TRUE(ShowsColours(trueColour, colour));
    EXPECT_TRUE(ShowsColours(incremental, colour565));

    // No request is pending meanwhile: a capture between the new palette and its notice would
    // match the screen to the old colours, to be mended only by the update after the notice.
    screen.WritePalette(1);
    ASSERT_EQ(server.Ctl({"palette-changed"}).exitCode, 0);
    ASSERT_TRUE(incremental.SendFullUpdateRequest(true));
    for (RfbTestClient* v : {&mapped, &trueColour}) {
        v->messages.clear();
        ASSERT_TRUE(v->SendFullUpdateRequest(false));
        ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
    }
    ASSERT_TRUE(incremental.ReadUpdate(3000)) << "the new colours are a change";
    EXPECT_EQ(mapped.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
    EXPECT_TRUE(ShowsColours(mapped, colour));
    EXPECT_EQ(trueColour.colourMaps, 0);
    EXPECT_TRUE(ShowsColours(trueColour, colour));
    EXPECT_EQ(incremental.colourMaps, 0);
    EXPECT_TRUE(ShowsColours(incremental, colour565));
}

INSTANTIATE_TEST_SUITE_P(Forced, PaletteDisplay, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithMinus8" : "Plain";
                         });

// With -8 on a true-colour screen the screen's colours become indexes of one fixed map: the
// colour-map viewer is sent it before its first update and again after a palette notice; a
// true-colour viewer is never sent one and shows exactly the colours the map gives.
TEST(ForcedEightBits, OnlyTheColourMapViewerIsSentTheMap)
{
    const Bytes picture = testsupport::LoadTestScreen("photo");
    ASSERT_FALSE(picture.empty());
    TempDir dir;
    const std::string path = dir.Path() + "/screen";
    Bytes pixels;
    for (int y = 0; y < Height; ++y) {
        const uint8_t* row = &picture[(size_t(y + 200) * testsupport::TestScreenWidth + 300) * 4];
        pixels.insert(pixels.end(), row, row + Width * 4);
    }
    WriteFile(path, pixels);
    ServerProcess server("file:" + path + ":" + std::to_string(Width) + "x" +
                         std::to_string(Height) + "x32");
    ASSERT_TRUE(server.Start({"-8", "-m=2"}));

    RfbTestClient mapped, trueColour;
    ASSERT_TRUE(mapped.Connect(server.Port()) && mapped.Handshake());
    ASSERT_TRUE(mapped.SendSetEncodings({0}));
    EXPECT_TRUE(SamePixelFormat(mapped.serverFormat, testsupport::Server8()));
    ASSERT_TRUE(Connect(&trueColour, server, testsupport::Rgb888(0)));
    for (RfbTestClient* v : {&mapped, &trueColour}) {
        ASSERT_TRUE(v->SendFullUpdateRequest(false));
        ASSERT_TRUE(v->ReadUpdate()) << v->decodeError;
    }
    ASSERT_EQ(mapped.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
    EXPECT_EQ(trueColour.messages, std::vector<Message>{Message::FramebufferUpdate});
    EXPECT_TRUE(ShowsColours(trueColour, [&](int x, int y) { return mapped.Colour(x, y); }));
    // Near the picture: the map has 8 red, 8 green and 4 blue levels (steps of 36 and 85),
    // and the host display finds the nearest of them to within a few steps of 8 bits.
    int far = 0;
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * Width + x) * 4];
            const uint32_t shown = mapped.Colour(x, y);
            far += std::abs(int(p[2]) - int(shown >> 16)) > 26 ||
                   std::abs(int(p[1]) - int((shown >> 8) & 0xFF)) > 26 ||
                   std::abs(int(p[0]) - int(shown & 0xFF)) > 50;
        }
    }
    EXPECT_EQ(far, 0);

    for (RfbTestClient* v : {&mapped, &trueColour}) ASSERT_TRUE(v->SendFullUpdateRequest(true));
    ASSERT_EQ(server.Ctl({"palette-changed"}).exitCode, 0);
    EXPECT_EQ(mapped.ReadMessage(3000), Message::ColourMap);
    EXPECT_EQ(mapped.colourMaps, 2);
    EXPECT_EQ(trueColour.ReadMessage(1500), Message::TimedOut);
    ASSERT_TRUE(trueColour.SendFullUpdateRequest(false));
    ASSERT_TRUE(trueColour.ReadUpdate());
    EXPECT_EQ(CountOf(trueColour.messages, Message::ColourMap), 0);
    EXPECT_TRUE(ShowsColours(trueColour, [&](int x, int y) { return mapped.Colour(x, y); }));

    // Switching to a colour map later brings the map; switching back brings none.
    ASSERT_TRUE(trueColour.SendSetPixelFormat(testsupport::ColourMap8()));
    trueColour.messages.clear();
    ASSERT_TRUE(trueColour.SendFullUpdateRequest(false));
    ASSERT_TRUE(trueColour.ReadUpdate());
    EXPECT_EQ(trueColour.messages, (std::vector<Message>{Message::ColourMap, Message::FramebufferUpdate}));
    ASSERT_TRUE(trueColour.SendSetPixelFormat(testsupport::Rgb888(0)));
    trueColour.messages.clear();
    ASSERT_TRUE(trueColour.SendFullUpdateRequest(false));
    ASSERT_TRUE(trueColour.ReadUpdate());
    EXPECT_EQ(trueColour.messages, std::vector<Message>{Message::FramebufferUpdate});
}

}  // namespace
