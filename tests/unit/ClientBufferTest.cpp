// The client buffer over whatever display the build has: its start-up state, encoder
// selection with its log lines, the viewer's format, the bounded buffers it sizes, and
// rectangles encoded band by band from the watcher's picture.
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

#include <algorithm>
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

    std::string BufferLine(const ClientBuffer& buffer) const
    {
        return "local buffer=" + std::to_string(buffer.WorkingSize()) +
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
    EXPECT_GT(buffer.WorkingSize(), 0);
    EXPECT_GT(buffer.OutputSize(), 0);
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

// Nothing screen-sized: one band of pixels and an output buffer that holds that band's worst
// case, whatever the encoder and the viewer's format.
TEST_F(ClientBufferTest, BuffersHoldABandNotTheScreen)
{
    ClientBuffer buffer(&grabber);
    const int32 bytesPerPixel = grabber.Format().bitsPerPixel / 8;
    for (int32 encoding : {0, 5, 16}) {
        for (const PixelFormat& format :
             {testsupport::Rgb888(0), testsupport::Rgb565(1), testsupport::ColourMap8()}) {
            SCOPED_TRACE(::testing::Message() << "encoding " << encoding << ", "
                                              << int(format.bitsPerPixel) << " bits");
            ASSERT_TRUE(buffer.SetClientFormat(format));
            ASSERT_TRUE(buffer.SelectEncoder(encoding));
            const int32 bandPixels = encoding == 16 ? int32(ZrleEncoder::WideBandPixels)
                                                    : int32(Encoder::DefaultBandPixels);
            const int32 tileRows = encoding == 16 ? 64 : 16;
            const int32 most = std::max(bandPixels, tileRows * grabber.Width()) * bytesPerPixel;
            EXPECT_LE(buffer.WorkingSize(), most);
            EXPECT_LE(buffer.WorkingSize(), grabber.FrameBufferSize());
            Encoder* worst = nullptr;
            RawEncoder raw;
            HextileEncoder hextile;
            worst = encoding == 5 ? static_cast<Encoder*>(&hextile) : &raw;
            worst->SetLocalFormat(grabber.Format(), grabber.Width(), grabber.Height());
            ASSERT_TRUE(worst->SetRemoteFormat(format));
            const int32 bandRows = std::min(grabber.Height(), most / bytesPerPixel / grabber.Width());
            const int32 need = worst->RequiredBufferSize(grabber.Width(), bandRows);
            EXPECT_LE(buffer.OutputSize(),
                      std::max<int32>(ClientBuffer::LeastOutputBytes, 2 * need));
        }
    }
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
    EXPECT_FALSE(buffer.UsesFixed8BitColourMap());

    ASSERT_TRUE(buffer.SetClientFormat(testsupport::ColourMap8()));
    EXPECT_EQ(buffer.UsesFixed8BitColourMap(), grabber.Format().trueColour != 0);
}

// A rectangle taller than a band: Raw and Hextile send it under one header, ZRLE as one
// rectangle per band on the one deflate stream; every pixel as the picture has it.
TEST_F(ClientBufferTest, EncodesTheWatchersPictureBandByBand)
{
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    // The virtual screen moves: the picture stays as this look left it.
    ASSERT_TRUE(watcher.Stop(5000));
    const std::vector<uint8_t> picture = testsupport::PictureOf(&watcher);
    const Rect rect = MakeRect(3, 5, grabber.Width() - 7, grabber.Height() - 2);
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;

    for (const PixelFormat& format : {testsupport::Rgb888(1), testsupport::Rgb565(0)}) {
        RawEncoder reference;
        reference.SetLocalFormat(grabber.Format(), grabber.Width(), grabber.Height());
        ASSERT_TRUE(reference.SetRemoteFormat(format));
        const int bytesPerPixel = format.bitsPerPixel / 8;
        std::vector<uint8_t> expected(static_cast<size_t>(w) * h * bytesPerPixel);
        reference.TranslateRect(picture.data(), expected.data(), rect);

        ClientBuffer buffer(&grabber);
        ASSERT_TRUE(buffer.SetClientFormat(format));
        // The ZRLE viewer keeps one inflate stream for the whole connection, whatever is
        // selected in between.
        testsupport::ZrleDecoder zrle;
        for (int32 encoding : {0, 5, 16, 5, 16}) {
            SCOPED_TRACE(::testing::Message() << "encoding " << encoding << ", "
                                              << int(format.bitsPerPixel) << " bits");
            ASSERT_TRUE(buffer.SelectEncoder(encoding));
            testsupport::CollectingSink sink;
            ASSERT_TRUE(buffer.EncodeRect(&watcher, rect, &sink));
            ASSERT_TRUE(buffer.Flush(&sink));
            const int32 count = buffer.RectangleCount(rect);
            EXPECT_EQ(count > 1, encoding == 16);

            std::vector<uint8_t> got(expected.size());
            size_t at = 0;
            int rows = 0;
            for (int32 i = 0; i < count; ++i) {
                testsupport::DecodedRectangle decoded;
                std::string error;
                if (encoding == 16) {
                    ASSERT_GE(sink.bytes.size(), at + 12);
                    const uint8_t* header = sink.bytes.data() + at;
                    decoded.x = header[0] << 8 | header[1];
                    decoded.y = header[2] << 8 | header[3];
                    decoded.width = header[4] << 8 | header[5];
                    decoded.height = header[6] << 8 | header[7];
                    size_t consumed = 0;
                    ASSERT_TRUE(zrle.Decode(header + 12, sink.bytes.size() - at - 12,
                                            buffer.CurrentEncoder()->OutputFormat(),
                                            decoded.width, decoded.height, &decoded.pixels,
                                            &consumed, nullptr, &error))
                        << error;
                    decoded.length = 12 + consumed;
                } else {
                    ASSERT_TRUE(testsupport::DecodeRectangle(sink.bytes.data() + at,
                                                             sink.bytes.size() - at,
                                                             bytesPerPixel, &decoded, &error))
                        << error;
                    EXPECT_EQ(decoded.encoding, encoding);
                }
                ASSERT_EQ(decoded.x, rect.left);
                ASSERT_EQ(decoded.y, rect.top + rows);
                ASSERT_EQ(decoded.width, w);
                std::copy(decoded.pixels.begin(), decoded.pixels.end(),
                          got.begin() + static_cast<size_t>(rows) * w * bytesPerPixel);
                rows += decoded.height;
                at += decoded.length;
            }
            EXPECT_EQ(rows, h);
            EXPECT_EQ(at, sink.bytes.size());
            EXPECT_EQ(got, expected);
        }
    }
}

// Gathered bytes go out only when the buffer is full or flushed; a failed send ends the
// rectangle.
TEST_F(ClientBufferTest, GathersAnUpdateAndSendsWhenFull)
{
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    // The virtual screen moves: the picture stays as this look left it.
    ASSERT_TRUE(watcher.Stop(5000));
    ClientBuffer buffer(&grabber);
    ASSERT_TRUE(buffer.SetClientFormat(testsupport::Rgb888(0)));
    ASSERT_TRUE(buffer.SelectEncoder(0));
    testsupport::CollectingSink sink;
    const uint8_t header[4] = {0, 0, 0, 2};
    ASSERT_TRUE(buffer.Append(header, 4, &sink));
    ASSERT_TRUE(buffer.EncodeRect(&watcher, MakeRect(0, 0, 8, 8), &sink));
    ASSERT_TRUE(buffer.EncodeRect(&watcher, MakeRect(8, 8, 16, 16), &sink));
    EXPECT_TRUE(sink.sends.empty());
    ASSERT_TRUE(buffer.Flush(&sink));
    EXPECT_EQ(sink.sends, std::vector<int32_t>{4 + 2 * (12 + 64 * 4)});

    // A whole screen of Raw is more than the buffer holds: full buffers, then the rest.
    sink.sends.clear();
    const Rect screen = MakeRect(0, 0, grabber.Width(), grabber.Height());
    ASSERT_TRUE(buffer.EncodeRect(&watcher, screen, &sink));
    ASSERT_TRUE(buffer.Flush(&sink));
    const int32 total = 12 + grabber.Width() * grabber.Height() * 4;
    int32 sum = 0;
    for (int32 n : sink.sends) {
        EXPECT_LE(n, buffer.OutputSize());
        sum += n;
    }
    EXPECT_EQ(sum, total);
    // Each send but the last filled at least half of the buffer.
    EXPECT_GT(sink.sends.size(), 1u);
    EXPECT_LE(static_cast<int32>(sink.sends.size()), total / (buffer.OutputSize() / 2) + 1);

    sink.failing = true;
    EXPECT_FALSE(buffer.EncodeRect(&watcher, screen, &sink));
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
