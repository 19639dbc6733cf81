// What a viewer's own buffers hold at 1024 x 768 x 32, counted by the C library's allocator
// (everything of ours, zlib's deflate state included, comes from it): a band and an output
// buffer, never a copy of the screen.
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/ScreenGrabber.h"
#include "support/Environment.h"
#include "support/TestFormats.h"
#include "support/WatcherPicture.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScopedEnvironment;

class DiscardingSink : public UpdateSink {
public:
    bool Send(const uint8*, int32 length) override
    {
        bytes += length;
        return true;
    }
    int64_t bytes = 0;
};

size_t AllocatedBytes()
{
    // Large blocks are mapped on their own and counted apart.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

TEST(ClientBufferMemory, AViewerHoldsAFewHundredKilobytes)
{
    if (AllocatedBytes() == 0) {
        GTEST_SKIP() << "the allocator does not count (a sanitizer's own)";
    }
    ScopedEnvironment screen("VTS_SCREEN", std::string("virtual:1024x768x32"));
    ScreenGrabber grabber(false);
    ASSERT_EQ(grabber.Format().bitsPerPixel, 32);
    ChangeWatcher watcher(&grabber);
    watcher.StartLooking();
    ASSERT_TRUE(testsupport::WaitForFreshLook(&watcher));
    ASSERT_TRUE(watcher.Stop(5000));
    const Rect whole = MakeRect(0, 0, 1024, 768);

    const struct {
        int32 encoding;
        size_t limit;
    } cases[] = {{0, 512 * 1024}, {5, 512 * 1024}, {16, 1024 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "encoding " << c.encoding);
        const size_t before = AllocatedBytes();
        // Several viewers, so that what one holds stands out of the allocator's noise.
        const int viewers = 4;
        std::vector<std::unique_ptr<ClientBuffer>> buffers;
        DiscardingSink sink;
        for (int i = 0; i < viewers; ++i) {
            buffers.push_back(std::make_unique<ClientBuffer>(&grabber));
            ClientBuffer& buffer = *buffers.back();
            ASSERT_TRUE(buffer.SetClientFormat(testsupport::Rgb888(0)));
            ASSERT_TRUE(buffer.SelectEncoder(c.encoding));
            ASSERT_TRUE(buffer.EncodeRect(&watcher, whole, &sink));
            ASSERT_TRUE(buffer.Flush(&sink));
        }
        const size_t held = (AllocatedBytes() - before) / viewers;
        EXPECT_LE(held, c.limit) << "held per viewer";
        // A whole screen went out all the same.
        EXPECT_GT(sink.bytes, int64_t(viewers) * 1000);
        // What the buffer itself says it holds is what the allocator counted, give or take
        // the encoder and the deflate state.
        EXPECT_GE(held, size_t(buffers[0]->WorkingSize() + buffers[0]->OutputSize()));
    }
}

}  // namespace
