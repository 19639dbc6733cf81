// The client buffer over whatever display the build has: its start-up state, encoder
// selection with its log lines, the viewer's format and the output buffer it sizes.
#include "platform/DebugLogSettings.h"
#include "screen/ClientBuffer.h"
#include "screen/HextileEncoder.h"
#include "screen/RawEncoder.h"
#include "screen/ScreenGrabber.h"
#include "screen/ZrleEncoder.h"
#include "support/Environment.h"
#include "support/HextileDecoder.h"
#include "support/TestFormats.h"
#include "support/ZrleDecoder.h"

#include <gtest/gtest.h>

#include "screen/ChangeWatcher.h"
#include "support/WatcherPicture.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnvironment;

// Sends DebugLog to a file of the test's own for its lifetime.
class LogCapture {
public:
    explicit LogCapture(const char* level = "9")
        : path(fs::temp_directory_path() /
               ("vts-clientbuffer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log"))
    {
        fs::remove(path);
        sink.emplace("VTS_LOG", path.string());
        maxLevel.emplace("VTS_LOG_LEVEL", std::string(level));
        DebugLogReadSettings();
    }
    ~LogCapture()
    {
        sink.reset();
        maxLevel.reset();
        DebugLogReadSettings();
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    // Everything logged so far; the log starts empty again.
    std::string Take()
    {
        std::string text;
        {
            std::ifstream in(path, std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            text = all.str();
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc);
        return text;
    }

private:
    fs::path path;
    std::optional<ScopedEnvironment> sink;
    std::optional<ScopedEnvironment> maxLevel;
};

class ClientBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int bpp = grabber.Format().bitsPerPixel;
        if (bpp != 8 && bpp != 16 && bpp != 32) {
            GTEST_SKIP() << "the display's format cannot be served";
        }
    }

    int32 RawSize(int bitsPerPixel) const
    {
        return bitsPerPixel * grabber.Width() * grabber.Height() / 8 + 12;
    }
    int32 Tiles() const { return (grabber.Width() / 16 + 1) * (grabber.Height() / 16 + 1); }
    std::string BufferLine(const ClientBuffer& buffer) const
    {
        return "local buffer=" + std::to_string(buffer.FrameSize()) +
               ", remote buffer=" + std::to_string(buffer.OutputSize()) + "\n";
    }

    // Only the host reads VTS_SCREEN; the device build shows its own display.
    ScopedEnvironment screen{"VTS_SCREEN", std::string("virtual:320x200x16")};
    ScreenGrabber grabber{false};
};

TEST_F(ClientBufferTest, StartsWithTheServerFormatAndARawCopy)
{
    ClientBuffer buffer(&grabber);
    EXPECT_TRUE(SamePixelFormat(buffer.ClientFormat(), grabber.Format()));
    const Encoder* encoder = buffer.CurrentEncoder();
    ASSERT_NE(encoder, nullptr);
    EXPECT_NE(dynamic_cast<const RawEncoder*>(encoder), nullptr);
    EXPECT_EQ(dynamic_cast<const HextileEncoder*>(encoder), nullptr);
    EXPECT_EQ(encoder->Translator(), &CopyTranslator);
    EXPECT_EQ(buffer.FrameSize(), grabber.FrameBufferSize());
    EXPECT_EQ(buffer.OutputSize(), RawSize(grabber.Format().bitsPerPixel));
    EXPECT_NE(buffer.MainBuffer(), nullptr);
    EXPECT_NE(buffer.BackBuffer(), nullptr);
    EXPECT_NE(buffer.OutputBuffer(), nullptr);
    EXPECT_EQ(buffer.RectangleCount(MakeRect(0, 0, 10, 10)), 1);
    EXPECT_FALSE(buffer.UsesFixed8BitColourMap());
}

// Tight's levels are taken from anywhere in a SetEncodings list, the last of each kind
// counting; entries just outside their ranges are not levels.
TEST_F(ClientBufferTest, NotesTightLevelsOfTheCurrentList)
{
    ClientBuffer buffer(&grabber);
    EXPECT_EQ(buffer.CurrentTightOptions().compressLevel, -1);
    EXPECT_EQ(buffer.CurrentTightOptions().qualityLevel, -1);
    const struct {
        int32 encoding;
        int compress;
        int quality;
    } steps[] = {
        {-257, -1, -1}, {-256, 0, -1}, {-33, 0, -1}, {-32, 0, 0}, {-247, 9, 0},
        {-23, 9, 9},    {-22, 9, 9},   {-246, 9, 9}, {-250, 6, 9}, {7, 6, 9},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.encoding);
        buffer.NoteEncodingOption(step.encoding);
        EXPECT_EQ(buffer.CurrentTightOptions().compressLevel, step.compress);
        EXPECT_EQ(buffer.CurrentTightOptions().qualityLevel, step.quality);
    }
    buffer.ForgetEncodingOptions();
    EXPECT_EQ(buffer.CurrentTightOptions().compressLevel, -1);
    EXPECT_EQ(buffer.CurrentTightOptions().qualityLevel, -1);
}

TEST_F(ClientBufferTest, SelectsEncodersByNumberAndLogsTheRequest)
{
    const struct {
        int32 encoding;
        bool accepted;
        const char* line;
        bool refusedLevel;  // logged at level 8 rather than 9
    } cases[] = {
        {0, true, "raw encoder requested\n", false},
        {2, false, "RRE encoder requested\n", false},
        {4, false, "CoRRE encoder requested\n", false},
        {5, true, "Hextile encoder requested\n", false},
        {16, true, "ZRLE encoder requested\n", false},
        {7, true, "Tight encoder requested\n", false},
        {6, false, "unknown encoder requested\n", true},
        {-223, false, "unknown encoder requested\n", true},
        {1, false, "unknown encoder requested\n", true},
    };
    for (const char* level : {"9", "8"}) {
        LogCapture log(level);
        ClientBuffer buffer(&grabber);
        log.Take();
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << "encoding " << c.encoding << ", level " << level);
            EXPECT_EQ(buffer.SelectEncoder(c.encoding), c.accepted);
            EXPECT_EQ(buffer.CurrentEncoder() != nullptr, c.accepted);
            std::string expected;
            if (level[0] == '9') {
                expected = c.line;
                if (c.accepted) {
                    expected += BufferLine(buffer);
                }
            } else if (c.refusedLevel) {
                expected = c.line;
            }
            EXPECT_EQ(log.Take(), expected);
        }
    }
}

TEST_F(ClientBufferTest, HextileAddsOneBytePerTileAndKeepsTheFrameBuffers)
{
    ClientBuffer buffer(&grabber);
    const uint8_t* main = buffer.MainBuffer();
    const int32 rawSize = buffer.OutputSize();
    ASSERT_TRUE(buffer.SelectEncoder(5));
    EXPECT_NE(dynamic_cast<const HextileEncoder*>(buffer.CurrentEncoder()), nullptr);
    EXPECT_EQ(buffer.OutputSize(), rawSize + Tiles());
    EXPECT_EQ(buffer.MainBuffer(), main);
    ASSERT_TRUE(buffer.SelectEncoder(0));
    EXPECT_EQ(buffer.OutputSize(), rawSize);
}

TEST_F(ClientBufferTest, RefusesViewerFormatsItCannotProduce)
{
    const PixelFormat refused[] = {
        testsupport::MakeFormat(24, 24, 0, 1, 255, 255, 255, 16, 8, 0),
        testsupport::MakeFormat(16, 16, 0, 0, 0, 0, 0, 0, 0, 0),
    };
    for (const PixelFormat& format : refused) {
        SCOPED_TRACE(static_cast<int>(format.bitsPerPixel));
        LogCapture log;
        ClientBuffer buffer(&grabber);
        log.Take();
        EXPECT_FALSE(buffer.SetClientFormat(format));
        EXPECT_EQ(log.Take(), "SetClientFormat called\n");
        // The format stays recorded, so a later encoder refuses it as well, and stays in place.
        EXPECT_FALSE(buffer.SelectEncoder(5));
        EXPECT_EQ(log.Take(), "Hextile encoder requested\nclient pixel format is not supported\n");
        EXPECT_NE(buffer.CurrentEncoder(), nullptr);
    }
}

TEST_F(ClientBufferTest, ViewerFormatSizesTheOutputBuffer)
{
    LogCapture log;
    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SelectEncoder(5));
    log.Take();
    ASSERT_TRUE(buffer.SetClientFormat(testsupport::Rgb565(1)));
    EXPECT_EQ(log.Take(), "SetClientFormat called\n" + BufferLine(buffer));
    EXPECT_EQ(buffer.OutputSize(), RawSize(16) + Tiles());
    EXPECT_FALSE(buffer.UsesFixed8BitColourMap());

    ASSERT_TRUE(buffer.SetClientFormat(testsupport::ColourMap8()));
    EXPECT_EQ(buffer.OutputSize(), RawSize(8) + Tiles());
    EXPECT_EQ(buffer.UsesFixed8BitColourMap(), grabber.Format().trueColour != 0);
}

TEST_F(ClientBufferTest, EncodesTheMainBuffer)
{
    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SelectEncoder(5));
    ASSERT_TRUE(buffer.SetClientFormat(testsupport::Rgb888(1)));
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::LoadFromFreshLook(&watcher, &buffer));
    const Rect rect = MakeRect(3, 5, grabber.Width() - 7, grabber.Height() - 2);
    const int32 n = buffer.EncodeRect(rect);
    ASSERT_LE(n, buffer.OutputSize());

    testsupport::DecodedRectangle decoded;
    std::string error;
    ASSERT_TRUE(testsupport::DecodeRectangle(buffer.OutputBuffer(), n, 4, &decoded, &error)) << error;
    EXPECT_EQ(decoded.encoding, 5);
    std::vector<uint8_t> expected(static_cast<size_t>(rect.right - rect.left) * (rect.bottom - rect.top) * 4);
    RawEncoder reference;
    reference.SetLocalFormat(grabber.Format(), grabber.Width(), grabber.Height());
    ASSERT_TRUE(reference.SetRemoteFormat(testsupport::Rgb888(1)));
    reference.TranslateRect(buffer.MainBuffer(), expected.data(), rect);
    EXPECT_EQ(decoded.pixels, expected);
}

// The viewer keeps one inflate stream for the whole connection, whatever it selects in
// between: the deflate stream goes on where the last ZRLE rectangle left it.
TEST_F(ClientBufferTest, ZrleStreamOutlivesEncoderChanges)
{
    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SetClientFormat(testsupport::Rgb888(0)));
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::LoadFromFreshLook(&watcher, &buffer));
    const Rect rect = MakeRect(1, 2, grabber.Width() - 3, grabber.Height() - 4);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 4);
    RawEncoder reference;
    reference.SetLocalFormat(grabber.Format(), grabber.Width(), grabber.Height());
    ASSERT_TRUE(reference.SetRemoteFormat(testsupport::Rgb888(0)));
    reference.TranslateRect(buffer.MainBuffer(), expected.data(), rect);

    testsupport::ZrleDecoder viewer;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(buffer.SelectEncoder(16));
        EXPECT_NE(dynamic_cast<const ZrleEncoder*>(buffer.CurrentEncoder()), nullptr);
        const int32 n = buffer.EncodeRect(rect);
        ASSERT_LE(n, buffer.OutputSize());
        std::vector<uint8_t> pixels;
        size_t consumed = 0;
        std::string error;
        ASSERT_TRUE(viewer.Decode(buffer.OutputBuffer() + 12, n - 12,
                                  buffer.CurrentEncoder()->OutputFormat(), w, h, &pixels,
                                  &consumed, nullptr, &error))
            << error;
        EXPECT_EQ(pixels, expected);
        ASSERT_TRUE(buffer.SelectEncoder(round == 1 ? 0 : 5));
    }
}

TEST_F(ClientBufferTest, RefusesZrleWhileItIsNotAllowed)
{
    ClientBuffer buffer(&grabber);
    buffer.AllowZrle(false);
    LogCapture log;
    EXPECT_FALSE(buffer.SelectEncoder(16));
    EXPECT_EQ(buffer.CurrentEncoder(), nullptr);
    EXPECT_EQ(log.Take(), "ZRLE encoder requested\n");
    EXPECT_TRUE(buffer.SelectEncoder(5));
    buffer.AllowZrle(true);
    EXPECT_TRUE(buffer.SelectEncoder(16));
}

}  // namespace
