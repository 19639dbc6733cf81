// Update tracking and sending over loopback, on file screens that the tests rewrite: what a
// viewer is sent, when, and that the picture it puts together equals the screen's pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "geometry/Rect.h"
#include "screen/Fixed8BitFormat.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

using Clock = std::chrono::steady_clock;
using Pixels = std::vector<uint8_t>;

// A true-colour pixel of a 32-bit screen file (B, G, R, 0) as 0xRRGGBB.
uint32_t Rgb(const Pixels& xrgb, int width, int x, int y)
{
    const uint8_t* p = &xrgb[(size_t(y) * width + x) * 4];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

Pixels Crop(const Pixels& screen, int x0, int y0, int w, int h)
{
    Pixels out;
    for (int y = y0; y < y0 + h; ++y) {
        const uint8_t* row = &screen[(size_t(y) * testsupport::TestScreenWidth + x0) * 4];
        out.insert(out.end(), row, row + size_t(w) * 4);
    }
    return out;
}

// What a viewer of format f receives for a 32-bit screen pixel: each 8-bit component scaled
// to the format's maximum, (c * max + 127) / 255.
uint32_t Translated(const PixelFormat& f, uint32_t rgb)
{
    auto scale = [](uint32_t c, uint32_t max) { return (c * max + 127) / 255; };
    return (scale(rgb >> 16, f.redMax) << f.redShift) |
           (scale((rgb >> 8) & 0xFF, f.greenMax) << f.greenShift) |
           (scale(rgb & 0xFF, f.blueMax) << f.blueShift);
}

// Counts how often each pixel was covered by the rectangles of the last update.
std::vector<int> Coverage(const RfbTestClient& client)
{
    std::vector<int> counts(size_t(client.width) * client.height, 0);
    for (const auto& r : client.lastRects) {
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                ++counts[size_t(y) * client.width + x];
            }
        }
    }
    return counts;
}

bool Inside(const Rect& area, int x, int y)
{
    return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

class UpdateTest : public ::testing::Test {
protected:
    UpdateTest() { testsupport::SetStoredPassword(""); }

    // Written whole and renamed over the screen file, so a capture never sees half of it.
    void WriteFile(const std::string& name, const Pixels& bytes)
    {
        const std::string temporary = name + ".new";
        {
            std::ofstream out(temporary, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ASSERT_EQ(std::rename(temporary.c_str(), name.c_str()), 0);
    }

    void Show(const Pixels& xrgb)
    {
        shown = xrgb;
        WriteFile(path, xrgb);
    }

    // A 32-bit file screen showing xrgb, and a viewer admitted to it.
    bool Open32(const Pixels& xrgb, int w, int h)
    {
        width = w;
        height = h;
        Show(xrgb);
        return Open("file:" + path + ":" + std::to_string(w) + "x" + std::to_string(h) + "x32");
    }

    bool Open(const std::string& setting)
    {
        screen.reset(new ScopedEnvironment("VTS_SCREEN", setting));
        harness.reset(new ClientConnectionHarness());
        return harness->Connect(&client);
    }

    // The viewer's picture against the screen file over area, in the viewer's format.
    ::testing::AssertionResult ShowsScreen(const Rect& area) { return ShowsScreen(area, client); }

    ::testing::AssertionResult ShowsScreen(const Rect& area, const RfbTestClient& client)
    {
        const PixelFormat& f = client.format;
        const bool same = SamePixelFormat(f, client.serverFormat);
        int wrong = 0;
        std::string first;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                const uint32_t rgb = Rgb(shown, width, x, y);
                const uint32_t expected = same ? rgb : Translated(f, rgb);
                const uint32_t got = client.Pixel(x, y) & (same ? 0xFFFFFFu : 0xFFFFFFFFu);
                if (got != expected && wrong++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d): 0x%08x instead of 0x%08x", x, y,
                                  got, expected);
                    first = text;
                }
            }
        }
        if (wrong == 0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << wrong << " pixels differ, first " << first;
    }

    ::testing::AssertionResult ShowsScreen() { return ShowsScreen(MakeRect(0, 0, width, height)); }

    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    Pixels shown;
    int width = 0;
    int height = 0;
    std::unique_ptr<ScopedEnvironment> screen;
    std::unique_ptr<ClientConnectionHarness> harness;
    RfbTestClient client;
};

struct PictureCase {
    const char* name;
    const char* screenName;
    std::vector<int32_t> encodings;
    bool serverFormat;
    PixelFormat viewerFormat;
};

class PictureTest : public UpdateTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, FullRequestIsAnsweredAtOnceWithTheWholeScreen)
{
    const PictureCase& c = GetParam();
    const Pixels pixels = testsupport::LoadTestScreen(c.screenName);
    ASSERT_FALSE(pixels.empty());
    ASSERT_TRUE(Open32(pixels, testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendSetEncodings(c.encodings));
    if (!c.serverFormat) {
        ASSERT_TRUE(client.SendSetPixelFormat(c.viewerFormat));
    }
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate(3000)) << client.decodeError;

    EXPECT_TRUE(ShowsScreen());
    const std::vector<int> counts = Coverage(client);
    for (int n : counts) {
        ASSERT_EQ(n, 1) << "every pixel is sent exactly once";
    }
    EXPECT_EQ(client.lastRectangleCount, int(client.lastRects.size()));
    // The request is answered: nothing follows, and no colour map on a true-colour screen.
    EXPECT_TRUE(client.Silent(1200));
    EXPECT_EQ(client.colourMaps, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, PictureTest,
    ::testing::Values(PictureCase{"DesktopRaw", "desktop", {0}, true, {}},
                      PictureCase{"DesktopHextile", "desktop", {5}, true, {}},
                      PictureCase{"HmiHextile565BigEndian", "hmi", {5, 0}, false, testsupport::Rgb565(1)},
                      PictureCase{"TerminalHextile888BigEndian", "terminal", {5}, false,
                                  testsupport::Rgb888(1)},
                      PictureCase{"PhotoRaw332", "photo", {0}, false, testsupport::Rgb332()},
                      PictureCase{"PhotoHextile565", "photo", {5}, false, testsupport::Rgb565(0)},
                      PictureCase{"DesktopZrle", "desktop", {16, 5}, true, {}},
                      PictureCase{"HmiZrle888", "hmi", {16}, false, testsupport::Rgb888(0)},
                      PictureCase{"TerminalZrle888BigEndian", "terminal", {16, 0}, false,
                                  testsupport::Rgb888(1)},
                      PictureCase{"PhotoZrle565BigEndian", "photo", {16}, false, testsupport::Rgb565(1)},
                      PictureCase{"PhotoZrle332", "photo", {16}, false, testsupport::Rgb332()}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

TEST_F(UpdateTest, IncrementalRequestWaitsForAChangeAndGetsOnlyChangedTiles)
{
    const Pixels before = testsupport::LoadTestScreen("typing-0");
    const Pixels after = testsupport::LoadTestScreen("typing-1");
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(after.empty());
    ASSERT_TRUE(Open32(before, testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());

    // Nothing changed: the request stays pending through two polls.
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    EXPECT_TRUE(client.Silent(1200));

    // 133 pixels change in x 32..80, y 366..380 and x 78..82, y 484..491.
    Show(after);
    const auto changed = Clock::now();
    ASSERT_TRUE(client.ReadUpdate(2000));
    EXPECT_LE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - changed).count(),
              800);
    // Only 32 x 32 tiles around the two changed areas are sent; a look that came while the
    // file was being replaced may have found one area before the other.
    const Rect near[] = {MakeRect(32 - 31, 366 - 31, 81 + 31, 381 + 31),
                         MakeRect(78 - 31, 484 - 31, 83 + 31, 492 + 31)};
    int area = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& r : client.lastRects) {
            area += r.w * r.h;
            EXPECT_TRUE(Inside(near[0], r.x, r.y) || Inside(near[1], r.x, r.y))
                << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
        if (ShowsScreen()) {
            break;
        }
        ASSERT_TRUE(client.SendFullUpdateRequest(true));
        ASSERT_TRUE(client.ReadUpdate(2000));
    }
    EXPECT_TRUE(ShowsScreen());
    EXPECT_LE(area, 8 * 32 * 32);
    EXPECT_TRUE(client.Silent(1200));
}

// The viewer inflates every update with the one stream it opened with the first.
TEST_F(UpdateTest, ZrleUpdatesContinueOneStream)
{
    std::vector<Pixels> frames;
    for (const char* name : {"typing-0", "typing-1", "typing-2", "typing-3", "typing-4", "hmi"}) {
        frames.push_back(testsupport::LoadTestScreen(name));
        ASSERT_FALSE(frames.back().empty()) << name;
    }
    ASSERT_TRUE(Open32(frames[0], testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendSetPixelFormat(testsupport::Rgb565(0)));
    ASSERT_TRUE(client.SendSetEncodings({16}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate()) << client.decodeError;
    EXPECT_TRUE(ShowsScreen());
    for (size_t i = 1; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        Show(frames[i]);
        // A change may come in more than one update.
        bool shown = false;
        for (int n = 0; n < 20 && !shown; ++n) {
            ASSERT_TRUE(client.SendFullUpdateRequest(true));
            ASSERT_TRUE(client.ReadUpdate(3000)) << client.decodeError;
            for (const auto& r : client.lastRects) {
                EXPECT_EQ(r.encoding, 16);
            }
            shown = ShowsScreen();
        }
        EXPECT_TRUE(ShowsScreen());
    }
}

TEST_F(UpdateTest, RequestsAreClippedToTheScreen)
{
    const Pixels pixels = Crop(testsupport::LoadTestScreen("hmi"), 0, 0, 200, 120);
    ASSERT_TRUE(Open32(pixels, 200, 120));
    // Wholly outside: nothing is sent, the connection stays.
    ASSERT_TRUE(client.SendUpdateRequest(false, 300, 300, 10, 10));
    EXPECT_TRUE(client.Silent(1200));
    EXPECT_FALSE(harness->Removed());
    // Partly outside: only the part on the screen.
    ASSERT_TRUE(client.SendUpdateRequest(false, 150, 100, 1000, 1000));
    ASSERT_TRUE(client.ReadUpdate());
    const std::vector<int> counts = Coverage(client);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(counts[size_t(y) * width + x], Inside(MakeRect(150, 100, 200, 120), x, y) ? 1 : 0)
                << x << "," << y;
        }
    }
    EXPECT_TRUE(ShowsScreen(MakeRect(150, 100, 200, 120)));
}

TEST_F(UpdateTest, IncrementalOverlappingAPendingFullRequestIsSentOnce)
{
    const Pixels pixels = Crop(testsupport::LoadTestScreen("desktop"), 100, 100, 320, 240);
    ASSERT_TRUE(Open32(pixels, 320, 240));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());

    // In one write, so the incremental one is still pending (nothing changed) when the full
    // one arrives.
    std::vector<uint8_t> both = {3, 1, 0, 0, 0, 0, 0, 200, 0, 200,   // incremental 0,0 200x200
                                 3, 0, 0, 50, 0, 50, 0, 100, 0, 100}; // full 50,50 100x100
    ASSERT_TRUE(client.SendBytes(both));
    ASSERT_TRUE(client.ReadUpdate());
    const std::vector<int> counts = Coverage(client);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(counts[size_t(y) * width + x], Inside(MakeRect(50, 50, 150, 150), x, y) ? 1 : 0)
                << x << "," << y;
        }
    }
    // That answered both requests.
    EXPECT_TRUE(client.Silent(1200));
}

TEST_F(UpdateTest, ReportedModeComparesOnlyReportedRectangles)
{
    const Pixels before = testsupport::LoadTestScreen("typing-1");
    const Pixels after = testsupport::LoadTestScreen("typing-2");
    ASSERT_TRUE(Open32(before, testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());

    // typing-1 -> typing-2 changes x 80..120, y 366..380 (A) and x 78..88, y 484..491 (B).
    Show(after);
    const Rect a = MakeRect(80, 366, 121, 381);
    const Rect b = MakeRect(78, 484, 89, 492);
    bool reportedMode = false;
    ASSERT_TRUE(harness->WithConnection([&](ClientConnection& c) {
        c.AddReportedRect(a);
        reportedMode = c.reportedChangesOnly.Get();
    }));
    EXPECT_TRUE(reportedMode);

    // Only A was reported, so only A is compared and sent.
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    ASSERT_TRUE(client.ReadUpdate());
    for (const auto& r : client.lastRects) {
        EXPECT_LT(r.y, 400) << "B was not reported";
    }
    EXPECT_TRUE(ShowsScreen(MakeRect(0, 0, width, 400)));
    EXPECT_NE(client.Pixel(80, 486) & 0xFFFFFF, Rgb(after, width, 80, 486) & 0xFFFFFF);

    // B reported while the pending request does not cover it: it waits for one that does.
    ASSERT_TRUE(client.SendUpdateRequest(true, 0, 0, width, 400));
    ASSERT_TRUE(harness->WithConnection([&](ClientConnection& c) { c.AddReportedRect(b); }));
    EXPECT_TRUE(client.Silent(1200));
    ASSERT_TRUE(client.SendUpdateRequest(true, 0, 400, width, height - 400));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_TRUE(ShowsScreen());

    // Two areas far apart, reported together, are both captured and sent.
    Show(testsupport::LoadTestScreen("typing-3"));
    ASSERT_TRUE(harness->WithConnection([&](ClientConnection& c) {
        c.AddReportedRect(MakeRect(120, 366, 169, 381));
        c.AddReportedRect(MakeRect(84, 486, 89, 492));
    }));
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_TRUE(ShowsScreen());
}

TEST_F(UpdateTest, UnreportedChangesAreNotSentInReportedMode)
{
    const Pixels before = testsupport::LoadTestScreen("typing-2");
    ASSERT_TRUE(Open32(before, testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    // A rectangle off the screen still switches the mode.
    ASSERT_TRUE(harness->WithConnection(
        [](ClientConnection& c) { c.AddReportedRect(MakeRect(2000, 2000, 2100, 2100)); }));
    Show(testsupport::LoadTestScreen("typing-3"));
    ASSERT_TRUE(client.SendFullUpdateRequest(true));
    EXPECT_TRUE(client.Silent(1500));
    // Back to polling, as the server switches all connections.
    ASSERT_TRUE(harness->WithConnection([](ClientConnection& c) { c.reportedChangesOnly.Set(false); }));
    ASSERT_TRUE(client.ReadUpdate(1500));
    EXPECT_TRUE(ShowsScreen());
}

TEST_F(UpdateTest, DroppedViewerEndsTheConnectionDuringAnUpdate)
{
    ASSERT_TRUE(Open32(testsupport::LoadTestScreen("photo"), testsupport::TestScreenWidth,
                       testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    client.Close();
    EXPECT_TRUE(harness->WaitRemoved(3000));
}

TEST_F(UpdateTest, SixteenBitScreenIsSentInItsFiveFiveFiveFormat)
{
    const Pixels photo = Crop(testsupport::LoadTestScreen("photo"), 300, 200, 256, 192);
    width = 256;
    height = 192;
    Pixels file;
    std::vector<uint32_t> expected;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = Rgb(photo, width, x, y);
            const uint32_t v565 = ((rgb >> 19) << 11) | (((rgb >> 10) & 0x3F) << 5) | ((rgb >> 3) & 0x1F);
            file.push_back(uint8_t(v565));
            file.push_back(uint8_t(v565 >> 8));
            expected.push_back(((v565 >> 1) & 0x7FE0) | (v565 & 0x1F));
        }
    }
    WriteFile(path, file);
    ASSERT_TRUE(Open("file:" + path + ":256x192x16"));
    EXPECT_TRUE(SamePixelFormat(client.serverFormat, testsupport::Server16()));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate()) << client.decodeError;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            wrong += client.Pixel(x, y) != expected[size_t(y) * width + x];
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Palette screens: the viewer gets the palette indexes, and the colours first.
class PaletteTest : public UpdateTest {
protected:
    void WritePalette(int seed)
    {
        palette.clear();
        for (int i = 0; i < 256; ++i) {
            palette.push_back(uint8_t(i * 3 + seed));
            palette.push_back(uint8_t(255 - i));
            palette.push_back(uint8_t(i * 7 + seed));
        }
        WriteFile(path + ".pal", palette);
    }

    ::testing::AssertionResult ColourMapIsPalette()
    {
        for (int i = 0; i < 256 * 3; ++i) {
            if (client.colourMap[i] != uint16_t(palette[i] << 8)) {
                return ::testing::AssertionFailure() << "entry " << i / 3 << " component " << i % 3
                                                     << ": " << client.colourMap[i];
            }
        }
        return ::testing::AssertionSuccess();
    }

    Pixels palette;
};

TEST_F(PaletteTest, ColourMapPrecedesTheFirstUpdateAndEachUpdateAfterAPaletteChange)
{
    width = 64;
    height = 48;
    Pixels indexes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            indexes.push_back(uint8_t(x * 5 + y * 11));
        }
    }
    WriteFile(path, indexes);
    WritePalette(0);
    ASSERT_TRUE(Open("file:" + path + ":64x48x8"));
    EXPECT_TRUE(SamePixelFormat(client.serverFormat, testsupport::Server8()));

    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_EQ(client.messages,
              (std::vector<RfbTestClient::Message>{RfbTestClient::Message::ColourMap,
                                                   RfbTestClient::Message::FramebufferUpdate}));
    EXPECT_TRUE(ColourMapIsPalette());
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            wrong += client.Pixel(x, y) != indexes[size_t(y) * width + x];
        }
    }
    EXPECT_EQ(wrong, 0);

    // No palette change: no colour map.
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_EQ(client.colourMaps, 1);

    // The server marks the palette changed: the colours come again before the next update.
    WritePalette(40);
    harness->Grabber().PaletteChanged();
    ASSERT_TRUE(harness->WithConnection([](ClientConnection& c) { c.colourMapPending.Set(true); }));
    client.messages.clear();
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_EQ(client.messages,
              (std::vector<RfbTestClient::Message>{RfbTestClient::Message::ColourMap,
                                                   RfbTestClient::Message::FramebufferUpdate}));
    EXPECT_TRUE(ColourMapIsPalette());
}

TEST_F(UpdateTest, ColourMapViewerOfATrueColourScreenGetsFixedColours)
{
    const Pixels pixels = Crop(testsupport::LoadTestScreen("hmi"), 0, 0, 320, 240);
    ASSERT_TRUE(Open32(pixels, 320, 240));
    ASSERT_TRUE(client.SendSetPixelFormat(testsupport::ColourMap8()));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate()) << client.decodeError;
    ASSERT_EQ(client.messages,
              (std::vector<RfbTestClient::Message>{RfbTestClient::Message::ColourMap,
                                                   RfbTestClient::Message::FramebufferUpdate}));

    ColourMapEntry fixed[256];
    GetFixed8BitColourMap(fixed);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(client.colourMap[i * 3], fixed[i].red << 8) << i;
        ASSERT_EQ(client.colourMap[i * 3 + 1], fixed[i].green << 8) << i;
        ASSERT_EQ(client.colourMap[i * 3 + 2], fixed[i].blue << 8) << i;
    }
    // Each pixel is the fixed format's index of the screen colour, and the colour map turns it
    // back into a colour near the screen's.
    int wrongIndex = 0;
    int farColour = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t rgb = Rgb(shown, width, x, y);
            wrongIndex += client.Pixel(x, y) != Translated(Fixed8BitFormat, rgb);
            const uint32_t shownColour = client.Colour(x, y);
            for (int shift : {16, 8, 0}) {
                const int tolerance = shift == 0 ? 43 : 19;
                farColour += std::abs(int((rgb >> shift) & 0xFF) - int((shownColour >> shift) & 0xFF)) >
                             tolerance;
            }
        }
    }
    EXPECT_EQ(wrongIndex, 0);
    EXPECT_EQ(farColour, 0);

    // Back to true colour and again to a colour map: the colours are sent again.
    ASSERT_TRUE(client.SendSetPixelFormat(testsupport::Rgb888(0)));
    ASSERT_TRUE(client.SendSetPixelFormat(testsupport::ColourMap8()));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    EXPECT_EQ(client.colourMaps, 2);
}

}  // namespace

TEST_F(UpdateTest, AnUpdateRequestedBeforeAStreamOfPointerEventsArrivesWhileTheyKeepComing)
{
    ASSERT_TRUE(Open32(testsupport::LoadTestScreen("typing-0"), testsupport::TestScreenWidth,
                       testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    ASSERT_TRUE(client.SendFullUpdateRequest(true));

    // 50 pointer events a second for up to four seconds, from their own thread.
    std::atomic<bool> stop{false};
    std::atomic<bool> streaming{true};
    std::thread pointer([&] {
        for (int i = 0; i < 200 && !stop.load(); ++i) {
            if (!client.SendPointerEvent(0, 100 + i % 50, 100)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        streaming = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Show(testsupport::LoadTestScreen("typing-1"));
    const bool updated = client.ReadUpdate(2000);
    const bool stillStreaming = streaming.load();
    stop = true;
    pointer.join();
    ASSERT_TRUE(updated);
    EXPECT_TRUE(stillStreaming) << "the update came only after the events stopped";
    // The two changed areas may be found by two looks.
    for (int i = 0; i < 10 && !ShowsScreen(); ++i) {
        ASSERT_TRUE(client.SendFullUpdateRequest(true));
        client.ReadUpdate(1000);
    }
    EXPECT_TRUE(ShowsScreen());
}

TEST_F(UpdateTest, AOnePixelChangeIsSentAsThatPixel)
{
    Pixels pixels = testsupport::LoadTestScreen("desktop");
    ASSERT_TRUE(Open32(pixels, testsupport::TestScreenWidth, testsupport::TestScreenHeight));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    ASSERT_TRUE(client.ReadUpdate());
    // A corner of the screen, a tile's corner, both sides of tile edges.
    const int spots[][2] = {{1023, 767}, {0, 0}, {31, 32}, {32, 31}, {500, 383}};
    for (const auto& spot : spots) {
        ASSERT_TRUE(client.SendFullUpdateRequest(true));
        uint8_t* p = &pixels[(size_t(spot[1]) * width + spot[0]) * 4];
        p[0] ^= 0x80;
        p[2] ^= 0x40;
        Show(pixels);
        ASSERT_TRUE(client.ReadUpdate(2000));
        ASSERT_EQ(client.lastRects.size(), 1u);
        const auto& r = client.lastRects[0];
        EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({spot[0], spot[1], 1, 1}));
        EXPECT_TRUE(ShowsScreen());
    }
}

TEST_F(UpdateTest, ViewersOfDifferentFormatsShareOneLookAndEachSeesExactlyTheScreen)
{
    width = testsupport::TestScreenWidth;
    height = testsupport::TestScreenHeight;
    Show(testsupport::LoadTestScreen("typing-0"));
    screen.reset(new ScopedEnvironment(
        "VTS_SCREEN", "file:" + path + ":" + std::to_string(width) + "x" + std::to_string(height) + "x32"));
    ScreenGrabber grabber(false);
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    {
        struct Viewer {
            std::vector<int32_t> encodings;
            bool serverFormat;
            PixelFormat format;
            std::unique_ptr<ClientConnectionHarness> harness;
            RfbTestClient client;
        };
        Viewer viewers[] = {{{5}, true, {}, nullptr, {}},
                            {{5}, false, testsupport::Rgb565(1), nullptr, {}},
                            {{0}, false, testsupport::Rgb332(), nullptr, {}},
                            {{5}, false, testsupport::Rgb888(1), nullptr, {}}};
        for (Viewer& v : viewers) {
            v.harness.reset(new ClientConnectionHarness(&watcher));
            ASSERT_TRUE(v.harness->Connect(&v.client));
            ASSERT_TRUE(v.client.SendSetEncodings(v.encodings));
            if (!v.serverFormat) {
                ASSERT_TRUE(v.client.SendSetPixelFormat(v.format));
            }
            ASSERT_TRUE(v.client.SendFullUpdateRequest(false));
            ASSERT_TRUE(v.client.ReadUpdate());
            ASSERT_TRUE(ShowsScreen(MakeRect(0, 0, width, height), v.client));
        }
        uint32_t looksBefore = 0;
        uint32_t readBefore = 0;
        watcher.Statistics(&looksBefore, &readBefore);
        for (const char* frame : {"typing-1", "typing-2", "typing-3", "typing-4", "photo"}) {
            Show(testsupport::LoadTestScreen(frame));
            for (Viewer& v : viewers) {
                bool same = false;
                for (int attempt = 0; attempt < 10 && !same; ++attempt) {
                    ASSERT_TRUE(v.client.SendFullUpdateRequest(true));
                    v.client.ReadUpdate(1000);
                    same = ShowsScreen(MakeRect(0, 0, width, height), v.client);
                }
                EXPECT_TRUE(same) << frame;
            }
        }
        uint32_t looks = 0;
        uint32_t read = 0;
        watcher.Statistics(&looks, &read);
        // Every look reads the screen once for all four viewers: at most a whole screen per
        // look, however many viewers there are.
        EXPECT_LE(uint64_t(read - readBefore), uint64_t(looks - looksBefore) * width * height);
    }
}

TEST_F(UpdateTest, SeventyThousandTinyRequestsKeepEveryUpdateCountRight)
{
    const Pixels pixels = Crop(testsupport::LoadTestScreen("photo"), 0, 0, 320, 240);
    ASSERT_TRUE(Open32(pixels, 320, 240));
    ASSERT_TRUE(client.SendSetEncodings({5}));
    // One pixel each, all in one burst: more rectangles than one header can count.
    const int requests = 70000;
    std::vector<uint8_t> burst;
    burst.reserve(size_t(requests) * 10);
    for (int i = 0; i < requests; ++i) {
        const int x = (i * 7) % 320;
        const int y = (i / 320 * 3 + i) % 240;
        const uint8_t m[10] = {3, 0, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), 0, 1, 0, 1};
        burst.insert(burst.end(), m, m + 10);
    }
    std::thread sender([&] { client.SendBytes(burst); });
    std::vector<int> covered(size_t(320) * 240, 0);
    int updates = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int missing = requests;
    while (missing > 0 && Clock::now() < deadline && updates < 2000) {
        if (!client.ReadUpdate(3000)) {
            break;
        }
        ++updates;
        EXPECT_LE(client.lastRectangleCount, 256 + 240 / 32 + 1);
        for (const auto& r : client.lastRects) {
            for (int y = r.y; y < r.y + r.h; ++y) {
                for (int x = r.x; x < r.x + r.w; ++x) {
                    covered[size_t(y) * 320 + x] = 1;
                }
            }
        }
        missing = 0;
        for (int i = 0; i < requests; ++i) {
            const int x = (i * 7) % 320;
            const int y = (i / 320 * 3 + i) % 240;
            missing += covered[size_t(y) * 320 + x] == 0;
        }
    }
    sender.join();
    EXPECT_EQ(missing, 0);
    // Still in step: one more request is answered and the picture is right.
    ASSERT_TRUE(client.SendFullUpdateRequest(false));
    bool whole = false;
    for (int i = 0; i < 50 && !whole; ++i) {
        ASSERT_TRUE(client.ReadUpdate(3000)) << client.decodeError;
        whole = ShowsScreen();
    }
    EXPECT_TRUE(whole);
}
