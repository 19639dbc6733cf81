// Names of host files from the environment (VTS_CLIPBOARD, the file: screen and its .pal) that
// lead to a FIFO or a folder: refused without waiting, given what a missing file gives, and
// logged once until the name leads elsewhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/DebugLogSettings.h"
#include "platform/posix/FileScreen.h"
#include "platform/posix/NativePixels.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ScopedEnvironment;
using testsupport::TempDir;

const uint32 MaxLength = 1024;

enum class Kind { Fifo, Folder };

struct KindCase {
    const char* name;
    Kind kind;
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const KindCase& c)
{
    return out << '"' << c.name << '"';
}

void MakeName(Kind kind, const std::string& path)
{
    if (kind == Kind::Fifo)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
        ASSERT_TRUE(fs::create_directory(path));
}

bool IsKind(Kind kind, const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    return kind == Kind::Fifo ? S_ISFIFO(info.st_mode) : S_ISDIR(info.st_mode);
}

// A regular file put in the name's place, as a writer that renames its files would.
void PutFile(const std::string& path, const std::string& bytes)
{
    const std::string fresh = path + ".new";
    std::ofstream(fresh, std::ios::binary) << bytes;
    fs::remove_all(path);
    ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

// Runs call on a thread of its own. False when it has not returned within a few seconds
// (held opening the FIFO at path); a writer then opens the FIFO to let it go.
bool ReturnsUnheld(const std::function<void()>& call, const std::string& path)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(5s) == std::future_status::ready)
        return true;
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    done.wait();
    if (writer >= 0)
        close(writer);
    return false;
}

// The log sink writes to a file of the test's own for one scope.
class ScopedLog {
public:
    explicit ScopedLog(const std::string& path) : path(path)
    {
        log.emplace("VTS_LOG", path);
        DebugLogReadSettings();
    }
    ~ScopedLog()
    {
        log.reset();
        DebugLogReadSettings();
    }
    std::string Text() const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    size_t Count(const std::string& line) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        return count;
    }

private:
    std::string path;
    std::optional<ScopedEnvironment> log;
};

class RefusedName : public ::testing::TestWithParam<KindCase> {
protected:
    TempDir dir;
};

TEST_P(RefusedName, ClipboardHoldsNoTextTakesNoWriteAndSaysSoOncePerChange)
{
    const Kind kind = GetParam().kind;
    const std::string path = dir.Path() + "/clipboard";
    ScopedEnvironment clipboard("VTS_CLIPBOARD", path);
    ScopedLog log(dir.Path() + "/log");
    const std::string refusal = "clipboard file " + path + " refused: not a regular file\n";
    MakeName(kind, path);

    const ClipboardStamp none = {};
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        ClipboardStamp stamp;
        std::memset(&stamp, 0xA5, sizeof stamp);
        EXPECT_TRUE(ClipboardReadStamp(MaxLength, &stamp));
        EXPECT_TRUE(SameClipboardStamp(stamp, none));

        wchar_t* text = nullptr;
        uint32 length = 7;
        ClipboardReadResult result = ClipboardReadFailed;
        EXPECT_TRUE(ReturnsUnheld(
            [&] { result = ClipboardReadText(MaxLength, &text, &length, &stamp); }, path))
            << "the read waited for a writer";
        EXPECT_EQ(result, ClipboardNoText);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0u);
        EXPECT_TRUE(SameClipboardStamp(stamp, none));

        EXPECT_FALSE(ClipboardWriteText(L"viewer", 6, &stamp));
        EXPECT_TRUE(IsKind(kind, path)) << "the write replaced what the name leads to";
    }
    EXPECT_EQ(log.Count(refusal), 1u) << log.Text();

    // A file in its place is read, and a refused name after it is news again.
    PutFile(path, "text");
    wchar_t* text = nullptr;
    uint32 length = 0;
    ClipboardStamp stamp;
    ASSERT_EQ(ClipboardReadText(MaxLength, &text, &length, &stamp), ClipboardTextRead);
    EXPECT_EQ(std::wstring(text, length), L"text");
    delete[] text;
    ASSERT_TRUE(fs::remove(path));
    MakeName(kind, path);
    EXPECT_TRUE(ClipboardReadStamp(MaxLength, &stamp));
    EXPECT_TRUE(ClipboardReadStamp(MaxLength, &stamp));
    EXPECT_EQ(log.Count(refusal), 2u) << log.Text();
}

// Every screen DC makes its own FileScreen, so each look here uses a new one.
TEST_P(RefusedName, ScreenReadsAsAMissingFileDoes)
{
    const Kind kind = GetParam().kind;
    const std::string path = dir.Path() + "/screen";
    ScopedLog log(dir.Path() + "/log");
    const std::string refusal = "screen file " + path + " refused: not a regular file\n";
    MakeName(kind, path);

    const std::string missing = dir.Path() + "/missing";
    std::vector<uint8_t> scratch(4 * 2 * 4, 0x5A);
    const bool missingReads = FileScreen(missing.c_str(), 4, 2, 32).ReadRows(0, 2, scratch.data());
    EXPECT_FALSE(missingReads);
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        FileScreen screen(path.c_str(), 4, 2, 32);
        std::vector<uint8_t> rows(4 * 2 * 4, 0x5A);
        bool read = true;
        EXPECT_TRUE(ReturnsUnheld([&] { read = screen.ReadRows(0, 2, rows.data()); }, path))
            << "the capture waited for a writer";
        EXPECT_EQ(read, missingReads);
        const int32 lines[] = {1, 0};
        EXPECT_TRUE(ReturnsUnheld([&] { read = screen.ReadScanlines(lines, 2, rows.data()); },
                                  path));
        EXPECT_EQ(read, missingReads);
    }
    EXPECT_EQ(log.Count(refusal), 1u) << log.Text();

    // A file in its place shows, and a refused name after it is news again.
    PutFile(path, std::string(4 * 2 * 4, '\x11'));
    {
        FileScreen screen(path.c_str(), 4, 2, 32);
        std::vector<uint8_t> rows(4 * 2 * 4, 0);
        ASSERT_TRUE(screen.ReadRows(0, 2, rows.data()));
        EXPECT_EQ(rows, std::vector<uint8_t>(4 * 2 * 4, 0x11));
    }
    ASSERT_TRUE(fs::remove(path));
    MakeName(kind, path);
    std::vector<uint8_t> rows(4 * 2 * 4, 0);
    EXPECT_FALSE(FileScreen(path.c_str(), 4, 2, 32).ReadRows(0, 2, rows.data()));
    EXPECT_EQ(log.Count(refusal), 2u) << log.Text();
}

TEST_P(RefusedName, PaletteIsTheDefaultAsWithoutAPaletteFile)
{
    const Kind kind = GetParam().kind;
    const std::string path = dir.Path() + "/screen";
    const std::string palette = path + ".pal";
    ScopedLog log(dir.Path() + "/log");
    const std::string refusal = "palette file " + palette + " refused: not a regular file\n";
    PutFile(path, std::string(4 * 2, '\x03'));
    MakeName(kind, palette);

    RgbQuad expected[256];
    DefaultPalette(8, expected);
    for (int look = 0; look < 3; ++look) {
        SCOPED_TRACE(look);
        FileScreen screen(path.c_str(), 4, 2, 8);
        RgbQuad colours[256];
        std::memset(colours, 0x5A, sizeof colours);
        EXPECT_TRUE(ReturnsUnheld([&] { screen.ReadPalette(colours); }, palette))
            << "the palette waited for a writer";
        EXPECT_EQ(std::memcmp(colours, expected, sizeof colours), 0);
        // The pixels still read.
        std::vector<uint8_t> rows(4 * 2, 0);
        EXPECT_TRUE(screen.ReadRows(0, 2, rows.data()));
        EXPECT_EQ(rows, std::vector<uint8_t>(4 * 2, 3));
    }
    EXPECT_EQ(log.Count(refusal), 1u) << log.Text();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedName,
                         ::testing::Values(KindCase{"Fifo", Kind::Fifo},
                                           KindCase{"Folder", Kind::Folder}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
