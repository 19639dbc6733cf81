// ZRLE rectangles decode, with an independent decoder that keeps one inflate stream as a
// viewer does, to exactly the pixels a Raw encoder translates: captured screens and random
// few-colour pictures for 8-, 16- and 32-bit viewers of both byte orders, compact and full
// 32-bit pixels, one deflate stream across every rectangle. Small pictures pin down which
// subencoding a tile gets.
#include "geometry/RectList.h"
#include "screen/RawEncoder.h"
#include "screen/ZlibStream.h"
#include "screen/ZrleEncoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"
#include "support/ZrleDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace testsupport;

struct Viewer {
    const char* name;
    PixelFormat format;
    int compactBytes;  // bytes of a pixel on the wire
};

const Viewer Viewers[] = {
    {"32-bit depth 24 little-endian", Rgb888(0), 3},
    {"32-bit depth 24 big-endian", Rgb888(1), 3},
    {"32-bit depth 24 in the high bytes, little-endian", MakeFormat(32, 24, 0, 1, 255, 255, 255, 24, 16, 8), 3},
    {"32-bit depth 24 in the high bytes, big-endian", MakeFormat(32, 24, 1, 1, 255, 255, 255, 24, 16, 8), 3},
    {"32-bit depth 32 (the server's own), colour bits in three bytes", Server32(), 3},
    {"32-bit depth 24 spread over four bytes", MakeFormat(32, 24, 0, 1, 255, 255, 255, 20, 10, 0), 4},
    {"16-bit little-endian", Rgb565(0), 2},
    {"16-bit big-endian", Rgb565(1), 2},
    {"8-bit true colour", Rgb332(), 1},
    {"8-bit colour map", ColourMap8(), 1},
};

// One connection's encoder with its stream, and the viewer's decoder for it.
class Connection {
public:
    Connection(const PixelFormat& local, int frameWidth, int frameHeight, const PixelFormat& viewer)
        : encoder(&stream)
    {
        EXPECT_TRUE(stream.Open(ZrleCompressionLevel));
        encoder.Init();
        encoder.SetLocalFormat(local, frameWidth, frameHeight);
        ok = encoder.SetRemoteFormat(viewer);
        reference.SetLocalFormat(local, frameWidth, frameHeight);
        ok = ok && reference.SetRemoteFormat(viewer);
    }

    // Encodes rect, decodes it and compares; the body's tiles are added to tiles.
    void RoundTrip(const uint8_t* frame, const Rect& rect, std::vector<ZrleTile>* tiles = nullptr)
    {
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        const PixelFormat& out = encoder.OutputFormat();
        std::vector<uint8_t> expected(static_cast<size_t>(width) * height * out.bitsPerPixel / 8);
        reference.TranslateRect(frame, expected.data(), rect);

        // Exactly the size promised, so that any overrun is caught by the sanitizers.
        std::vector<uint8_t> buffer(encoder.RequiredBufferSize(width, height));
        const int32 n = encoder.EncodeRect(frame, buffer.data(), rect);
        ASSERT_GE(n, 16);
        ASSERT_LE(static_cast<size_t>(n), buffer.size());
        lastBody.assign(buffer.begin() + 12, buffer.begin() + n);
        EXPECT_EQ(ReadBig16(&buffer[0]), rect.left);
        EXPECT_EQ(ReadBig16(&buffer[2]), rect.top);
        EXPECT_EQ(ReadBig16(&buffer[4]), width);
        EXPECT_EQ(ReadBig16(&buffer[6]), height);
        EXPECT_EQ(ReadBig32(&buffer[8]), 16u);

        std::vector<uint8_t> pixels;
        std::vector<ZrleTile> decodedTiles;
        size_t consumed = 0;
        std::string error;
        ASSERT_TRUE(decoder.Decode(lastBody.data(), lastBody.size(), out, width, height, &pixels,
                                   &consumed, &decodedTiles, &error))
            << error;
        EXPECT_EQ(consumed, lastBody.size());
        ASSERT_TRUE(pixels == expected) << "decoded pixels differ";
        if (tiles != nullptr) {
            tiles->insert(tiles->end(), decodedTiles.begin(), decodedTiles.end());
        }
    }

    static int ReadBig16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
    static uint32_t ReadBig32(const uint8_t* p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }

    ZlibStream stream;
    ZrleEncoder encoder;
    RawEncoder reference;
    ZrleDecoder decoder;
    std::vector<uint8_t> lastBody;  // length field and compressed data of the last rectangle
    bool ok = false;
};

// The kinds of subencoding, for checking that a set of pictures reaches all of them.
std::string Kind(uint8_t subencoding)
{
    if (subencoding == 0) return "raw";
    if (subencoding == 1) return "solid";
    if (subencoding <= 16) return "packed palette";
    if (subencoding == 128) return "plain RLE";
    return "palette RLE";
}

TEST(ZrleRoundTrip, CapturedScreensOnOneStreamPerViewer)
{
    const std::vector<Rect> rects = {
        MakeRect(0, 0, TestScreenWidth, TestScreenHeight),
        MakeRect(5, 3, 5 + 517, 3 + 301),
        MakeRect(1000, 700, TestScreenWidth, TestScreenHeight),
        MakeRect(32, 352, 96, 384),
        MakeRect(63, 64, 130, 65),
        MakeRect(700, 10, 701, 400),
    };
    std::vector<std::vector<uint8_t>> screens;
    for (const char* name : {"desktop", "hmi", "photo", "terminal", "typing-1"}) {
        screens.push_back(LoadTestScreen(name));
        ASSERT_FALSE(screens.back().empty()) << TestScreenPath(name);
    }
    for (const Viewer& viewer : Viewers) {
        SCOPED_TRACE(viewer.name);
        Connection connection(Server32(), TestScreenWidth, TestScreenHeight, viewer.format);
        ASSERT_TRUE(connection.ok);
        EXPECT_EQ(connection.encoder.CompactPixelBytes(), viewer.compactBytes);
        std::set<std::string> kinds;
        for (size_t s = 0; s < screens.size(); ++s) {
            for (const Rect& rect : rects) {
                SCOPED_TRACE(::testing::Message() << "screen " << s << ", rect " << rect.left << ","
                                                  << rect.top << " - " << rect.right << ","
                                                  << rect.bottom);
                std::vector<ZrleTile> tiles;
                connection.RoundTrip(screens[s].data(), rect, &tiles);
                if (::testing::Test::HasFatalFailure()) return;
                for (const ZrleTile& tile : tiles) kinds.insert(Kind(tile.subencoding));
            }
        }
        // Colour-map viewers of these screens see at most 256 colours, so runs of many
        // colours (plain RLE) need not occur for them.
        std::set<std::string> want = {"raw", "solid", "packed palette", "palette RLE"};
        if (viewer.format.trueColour && viewer.format.bitsPerPixel > 8) want.insert("plain RLE");
        for (const std::string& kind : want) EXPECT_TRUE(kinds.count(kind)) << kind;
    }
}

TEST(ZrleRoundTrip, CapturedScreenOnSixteenBitServer)
{
    const std::vector<uint8_t> screen = To555(LoadTestScreen("desktop"));
    ASSERT_FALSE(screen.empty());
    for (const Viewer& viewer : Viewers) {
        SCOPED_TRACE(viewer.name);
        Connection connection(Server16(), TestScreenWidth, TestScreenHeight, viewer.format);
        ASSERT_TRUE(connection.ok);
        connection.RoundTrip(screen.data(), MakeRect(0, 0, TestScreenWidth, TestScreenHeight));
        connection.RoundTrip(screen.data(), MakeRect(7, 9, 300, 200));
    }
}

// Blocks, runs and specks of a few colours: palettes of every size up to and beyond 16, runs
// that wrap from row to row, tiles cut by the rectangle's edges.
TEST(ZrleRoundTrip, RandomFewColourPictures)
{
    std::mt19937 random(20261224);
    const int width = 200;
    const int height = 150;
    for (const Viewer& viewer : Viewers) {
        SCOPED_TRACE(viewer.name);
        Connection connection(Server32(), width, height, viewer.format);
        ASSERT_TRUE(connection.ok);
        for (int picture = 0; picture < 10; ++picture) {
            SCOPED_TRACE(::testing::Message() << "picture " << picture);
            const int colours = 1 << (picture % 9);  // 1 .. 256
            std::vector<uint32_t> palette;
            for (int i = 0; i < colours; ++i) palette.push_back(random() & 0x00FFFFFF);
            auto colour = [&] { return palette[random() % palette.size()]; };
            Frame frame(width, height, 4);
            frame.Fill(0, 0, width, height, palette[0]);
            for (int i = 0; i < 80; ++i) {
                const int x = random() % width;
                const int y = random() % height;
                frame.Fill(x, y, 1 + random() % std::min(70, width - x),
                           1 + random() % std::min(50, height - y), colour());
            }
            for (int i = 0; i < 400; ++i) frame.Set(random() % width, random() % height, colour());
            connection.RoundTrip(frame.Data(), MakeRect(0, 0, width, height));
            for (int i = 0; i < 4; ++i) {
                const int x = random() % (width - 1);
                const int y = random() % (height - 1);
                connection.RoundTrip(frame.Data(),
                                     MakeRect(x, y, x + 1 + random() % (width - x - 1),
                                              y + 1 + random() % (height - y - 1)));
            }
        }
    }
}

// One 64 x 64 tile (or the tiles of a larger picture) for a 32-bit depth-24 viewer, whose
// pixels travel as 3 bytes.
struct TileCase {
    const char* name;
    void (*paint)(Frame*);
    int width;
    int height;
    std::vector<uint8_t> subencodings;
    std::vector<size_t> lengths;  // uncompressed tile bytes, subencoding included
};

uint32_t Grey(int level) { return uint32_t(level) * 0x010101; }

const TileCase TileCases[] = {
    {"one colour is solid: the colour alone", [](Frame* f) { f->Fill(0, 0, 64, 64, 0x123456); },
     64, 64, {1}, {1 + 3}},
    {"two colours in a checkerboard pack one bit a pixel",
     [](Frame* f) {
         for (int y = 0; y < 64; ++y)
             for (int x = 0; x < 64; ++x) f->Set(x, y, (x + y) % 2 ? 0xFFFFFF : 0x000080);
     },
     64, 64, {2}, {1 + 2 * 3 + 64 * 8}},
    {"three colours in a checkerboard pack two bits a pixel",
     [](Frame* f) {
         for (int y = 0; y < 64; ++y)
             for (int x = 0; x < 64; ++x) f->Set(x, y, Grey(((x + y) % 3) * 100));
     },
     64, 64, {3}, {1 + 3 * 3 + 64 * 16}},
    {"sixteen colours pack four bits, rows of a narrow tile end on a byte",
     [](Frame* f) {
         for (int y = 0; y < 64; ++y)
             for (int x = 0; x < 5; ++x) f->Set(x, y, Grey((x * 7 + y) % 16 * 16));
     },
     5, 64, {16}, {1 + 16 * 3 + 64 * 3}},
    {"bands of three colours are palette runs",
     [](Frame* f) {
         f->Fill(0, 0, 64, 20, 0x101010);
         f->Fill(0, 20, 64, 20, 0x202020);
         f->Fill(0, 40, 64, 24, 0x303030);
         f->Set(10, 10, 0x202020);  // a single pixel: an index without a length
     },
     64, 64, {128 + 3},
     // 3 palette entries; runs 650 (3 length bytes), 1, 629 (3), 1280 (6), 1536 (7)
     {1 + 3 * 3 + (1 + 3) + 1 + (1 + 3) + (1 + 6) + (1 + 7)}},
    {"more than 127 colours in long runs are plain runs",
     [](Frame* f) {
         for (int y = 0; y < 64; ++y) {
             f->Fill(0, y, 32, 1, 0x010000 * y);
             f->Fill(32, y, 32, 1, 0x000100 * y + 7);
         }
     },
     64, 64, {128}, {1 + 128 * (3 + 1)}},
    {"a photograph-like tile goes raw",
     [](Frame* f) {
         std::mt19937 random(7);
         for (int y = 0; y < 64; ++y)
             for (int x = 0; x < 64; ++x) f->Set(x, y, random() & 0xFFFFFF);
     },
     64, 64, {0}, {1 + 64 * 64 * 3}},
    {"a 65 x 65 rectangle is four tiles: 64 x 64, 1 x 64, 64 x 1, 1 x 1",
     [](Frame* f) { f->Fill(0, 0, 65, 65, 0xABCDEF); }, 65, 65, {1, 1, 1, 1}, {4, 4, 4, 4}},
};

class ZrleTileChoice : public ::testing::TestWithParam<TileCase> {};

TEST_P(ZrleTileChoice, SmallestUncompressedSubencoding)
{
    const TileCase& c = GetParam();
    Frame frame(c.width, c.height, 4);
    c.paint(&frame);
    Connection connection(Server32(), c.width, c.height, Rgb888(0));
    ASSERT_TRUE(connection.ok);
    std::vector<ZrleTile> tiles;
    connection.RoundTrip(frame.Data(), MakeRect(0, 0, c.width, c.height), &tiles);
    ASSERT_EQ(tiles.size(), c.subencodings.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "tile " << i);
        EXPECT_EQ(tiles[i].subencoding, c.subencodings[i]);
        EXPECT_EQ(tiles[i].length, c.lengths[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ZrleTileChoice, ::testing::ValuesIn(TileCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The second rectangle continues the first one's deflate stream: it carries no stream header
// of its own, a fresh inflate stream cannot read it, and the repeated picture costs little.
TEST(ZrleStream, LastsAcrossRectangles)
{
    const std::vector<uint8_t> screen = LoadTestScreen("hmi");
    ASSERT_FALSE(screen.empty());
    Connection connection(Server32(), TestScreenWidth, TestScreenHeight, Rgb888(0));
    ASSERT_TRUE(connection.ok);
    const Rect rect = MakeRect(100, 100, 228, 164);
    connection.RoundTrip(screen.data(), rect);
    const std::vector<uint8_t> first = connection.lastBody;
    connection.RoundTrip(screen.data(), rect);
    const std::vector<uint8_t> second = connection.lastBody;
    ASSERT_GT(first.size(), 6u);
    ASSERT_GT(second.size(), 4u);
    EXPECT_EQ(first[4] & 0x0F, 8) << "a zlib header (deflate) opens the connection's stream";
    EXPECT_LT(second.size(), first.size() / 2);

    ZrleDecoder fresh;
    std::vector<uint8_t> pixels;
    size_t consumed = 0;
    std::string error;
    EXPECT_FALSE(fresh.Decode(second.data(), second.size(), connection.encoder.OutputFormat(),
                              128, 64, &pixels, &consumed, nullptr, &error));
}

TEST(ZrleStream, BoundCoversIncompressibleData)
{
    std::mt19937 random(99);
    std::vector<uint8_t> data(300000);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    ZlibStream stream;
    ASSERT_TRUE(stream.Open(ZrleCompressionLevel));
    // Every rectangle new data, so that nothing repeats within the stream's window.
    const uint8_t* next = data.data();
    for (uint32_t length : {1u, 1000u, 65535u, 200000u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> out(ZlibStream::Bound(length));
        stream.Begin(out.data(), static_cast<uint32_t>(out.size()));
        stream.Write(next, length / 2);
        stream.Write(next + length / 2, length - length / 2);
        next += length;
        const uint32_t n = stream.Finish();
        EXPECT_GT(n, length);
        EXPECT_LT(n, out.size());  // room left: the flush was complete
    }
}

std::vector<std::tuple<int, int, int, int>> Grouped(const std::vector<Rect>& given)
{
    RectList list;
    for (const Rect& r : given) list.Add(r);
    ZrleEncoder::GroupRects(&list);
    std::vector<std::tuple<int, int, int, int>> out;
    Rect r;
    for (bool more = list.First(&r); more; more = list.Next(&r))
        out.emplace_back(r.left, r.top, r.right, r.bottom);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ZrleGroupRects, JoinsNearbyRectanglesOfOneUpdate)
{
    using Box = std::tuple<int, int, int, int>;
    // A typed word and the cursor below it: the box adds 7168 pixels.
    EXPECT_EQ(Grouped({MakeRect(32, 352, 96, 384), MakeRect(64, 480, 96, 512)}),
              std::vector<Box>({{32, 352, 96, 512}}));
    // Far apart: each goes alone.
    EXPECT_EQ(Grouped({MakeRect(0, 0, 32, 32), MakeRect(900, 700, 932, 732)}),
              std::vector<Box>({{0, 0, 32, 32}, {900, 700, 932, 732}}));
    // Four tiles of extra pixels join; a row more does not.
    EXPECT_EQ(Grouped({MakeRect(0, 0, 32, 32), MakeRect(0, 544, 32, 576)}),
              std::vector<Box>({{0, 0, 32, 576}}));
    EXPECT_EQ(Grouped({MakeRect(0, 0, 32, 32), MakeRect(0, 545, 32, 577)}),
              std::vector<Box>({{0, 0, 32, 32}, {0, 545, 32, 577}}));
    // Rows of the region's bands side by side join into one.
    EXPECT_EQ(Grouped({MakeRect(0, 0, 64, 32), MakeRect(0, 32, 96, 64), MakeRect(32, 64, 96, 96)}),
              std::vector<Box>({{0, 0, 96, 96}}));
    // A joined box that reaches over a third rectangle takes that one in too, so that no
    // pixel goes out twice: the tall one between the first two would add too much to
    // either of them alone.
    EXPECT_EQ(Grouped({MakeRect(0, 0, 32, 32), MakeRect(64, 0, 96, 32), MakeRect(40, 8, 56, 1000)}),
              std::vector<Box>({{0, 0, 96, 1000}}));
    EXPECT_EQ(Grouped({MakeRect(5, 6, 7, 8)}), std::vector<Box>({{5, 6, 7, 8}}));
    EXPECT_TRUE(Grouped({}).empty());
}

TEST(ZrleGroupRects, LeavesLongListsAlone)
{
    std::vector<Rect> many;
    for (int i = 0; i < 33; ++i) many.push_back(MakeRect(i * 32, 0, i * 32 + 32, 32));
    EXPECT_EQ(Grouped(many).size(), 33u);
    many.pop_back();
    EXPECT_EQ(Grouped(many).size(), 1u);
}

}  // namespace
