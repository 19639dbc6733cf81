// The file: screen's mapping: a file cut short reads as black past its end, a stale size
// (the file shrank between the size check and the copy) fails the copy instead of killing the
// process, and a file rewritten with truncation while it is read never faults. Refreshing a
// kept copy in place gives what a read would, and tells which rows differed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/FileScreen.h"
#include "platform/posix/GuardedMapping.h"
#include "support/Process.h"

namespace {

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

TEST(FileScreenMapping, RowsPastAShortFilesEndReadAsBlack)
{
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    // 8 x 4 x 32: rows of 32 bytes; the file ends 8 bytes into row 2.
    PutFile(path, std::vector<uint8_t>(32 * 2 + 8, 0x77));
    FileScreen screen(path.c_str(), 8, 4, 32);
    std::vector<uint8_t> rows(32 * 4, 0x5A);
    const int32 lines[] = {3, 2, 0};
    ASSERT_TRUE(screen.ReadScanlines(lines, 3, rows.data()));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(rows[size_t(i)], 0) << "row 3 is past the end";
        EXPECT_EQ(rows[size_t(32 + i)], i < 8 ? 0x77 : 0) << "row 2 is cut at byte 8";
        EXPECT_EQ(rows[size_t(64 + i)], 0x77);
    }
    // A kept copy of the whole screen, refreshed in place, ends as the reads do, row by row.
    std::vector<uint8_t> kept(32 * 4, 0x5A);
    uint8_t changed[3] = {9, 9, 9};
    ASSERT_TRUE(screen.RefreshRows(lines, 0, 3, 0, 32, kept.data(), changed));
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(kept[size_t(i)], 0x77);
        EXPECT_EQ(kept[size_t(32 + i)], 0x5A) << "row 1 was not asked for";
        EXPECT_EQ(kept[size_t(64 + i)], i < 8 ? 0x77 : 0);
        EXPECT_EQ(kept[size_t(96 + i)], 0);
    }
    EXPECT_EQ(std::vector<uint8_t>(changed, changed + 3), (std::vector<uint8_t>{1, 1, 1}));
    ASSERT_TRUE(screen.RefreshRows(lines, 0, 3, 0, 32, kept.data(), changed));
    EXPECT_EQ(std::vector<uint8_t>(changed, changed + 3), (std::vector<uint8_t>{0, 0, 0}))
        << "nothing differs the second time, black past the end included";

    // Grown back to full size: the same screen object shows it.
    PutFile(path, std::vector<uint8_t>(32 * 4, 0x12));
    ASSERT_TRUE(screen.ReadRows(0, 4, rows.data()));
    EXPECT_EQ(rows, std::vector<uint8_t>(32 * 4, 0x12));
    // Only the columns asked for (bytes 8 .. 15) of rows 1 and 2 are brought up to date.
    ASSERT_TRUE(screen.RefreshRows(0, 1, 2, 8, 8, kept.data(), changed));
    EXPECT_EQ(changed[0], 1);
    EXPECT_EQ(changed[1], 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(kept[size_t(32 + i)], i >= 8 && i < 16 ? 0x12 : 0x5A) << i;
        EXPECT_EQ(kept[size_t(64 + i)], i >= 8 && i < 16 ? 0x12 : i < 8 ? 0x77 : 0) << i;
        EXPECT_EQ(kept[size_t(96 + i)], 0) << "row 3 was not asked for";
    }
}

TEST(FileScreenMapping, ACopyPastAFileThatShrankFailsInsteadOfFaulting)
{
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    const long page = sysconf(_SC_PAGESIZE);
    PutFile(path, std::vector<uint8_t>(size_t(page) * 3, 0x33));
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        GuardedMapping mapping;
        ASSERT_TRUE(mapping.Map(fd, page * 3));
        const long before = mapping.FileSize();
        ASSERT_EQ(before, page * 3);
        ASSERT_EQ(truncate(path.c_str(), page), 0);
        std::vector<uint8_t> out(size_t(page), 0);
        // The size measured before the cut: the copy touches a page that is gone.
        EXPECT_FALSE(mapping.Copy(page * 2, page, before, out.data()));
        // Measured again, it reads what is left and zero past it.
        EXPECT_TRUE(mapping.Copy(page / 2, page, mapping.FileSize(), out.data()));
        EXPECT_EQ(out[0], 0x33);
        EXPECT_EQ(out[size_t(page) - 1], 0);
        // And a second fault on the same thread is caught as well.
        EXPECT_FALSE(mapping.Copy(page * 2, 16, before, out.data()));
        // A refresh in place faults the same way, and says its copy may have changed.
        bool changed = false;
        EXPECT_FALSE(mapping.Refresh(page * 2, page, before, out.data(), &changed));
        EXPECT_TRUE(changed);
        std::vector<uint8_t> kept(size_t(page), 0x33);
        changed = false;
        EXPECT_TRUE(mapping.Refresh(page / 2, page, mapping.FileSize(), kept.data(), &changed));
        EXPECT_TRUE(changed) << "the part past the end became black";
        EXPECT_EQ(kept, out);
    }
    close(fd);
}

TEST(FileScreenMapping, ReadsWhileTheFileIsRewrittenWithTruncationNeverFault)
{
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/screen";
    const int W = 256;
    const int H = 64;
    PutFile(path, std::vector<uint8_t>(size_t(W) * H * 4, 0x44));
    FileScreen screen(path.c_str(), W, H, 32);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 400 && !stop.load(); ++i) {
            PutFile(path, std::vector<uint8_t>(size_t(W) * H * 4, uint8_t(i)));
        }
    });
    std::vector<uint8_t> rows(size_t(W) * 4 * H);
    std::vector<uint8_t> kept(static_cast<size_t>(W) * 4 * H);
    std::vector<uint8_t> changed(static_cast<size_t>(H));
    std::vector<int32> lines;
    for (int y = 0; y < H; y += 3) {
        lines.push_back(y);
    }
    for (int i = 0; i < 2000; ++i) {
        screen.ReadScanlines(lines.data(), int32(lines.size()), rows.data());
        screen.ReadRows(0, H, rows.data());
        screen.RefreshRows(lines.data(), 0, int32(lines.size()), 0, W * 4, kept.data(),
                           changed.data());
        screen.RefreshRows(0, 0, H, 64, 128, kept.data(), changed.data());
    }
    stop = true;
    writer.join();
    SUCCEED() << "no read faulted";
}

}  // namespace
