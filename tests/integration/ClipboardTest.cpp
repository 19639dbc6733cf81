// Clipboard text both ways between viewers and the real vtswce, whose clipboard on the host
// is the UTF-8 file VTS_CLIPBOARD names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using Message = testsupport::RfbTestClient::Message;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

std::string Utf8FromLatin1(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// length bytes of every printable Latin-1 character, with line feeds, and no zero.
std::string LatinText(size_t length)
{
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text.push_back(i % 61 == 60 ? '\n' : static_cast<char>(0x20 + (i * 7) % 0xE0));
    }
    return text;
}

// The server with a clipboard file of its own, and viewers that have their first update.
class ClipboardServer {
public:
    ClipboardServer()
        : path(dir.Path() + "/clipboard.txt"),
          server("virtual:64x48x16", {{"VTS_CLIPBOARD", path}, {"VTS_LOG", dir.Path() + "/log"}})
    {
    }
    bool Start(const std::vector<std::string>& args = {"-m=2"}) { return server.Start(args); }
    bool Join(RfbTestClient* viewer)
    {
        return viewer->Connect(server.Port()) && viewer->Handshake() &&
               viewer->SendSetEncodings({0}) &&
               viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
    }
    // The file's bytes; nullopt when there is none.
    std::optional<std::string> Clipboard() const { return Read(path); }
    // The watcher writes a viewer's text from its own thread, after the connection has moved
    // on: the file's bytes once they are expected, or as they are after timeout.
    std::optional<std::string> AwaitClipboard(const std::string& expected,
                                              std::chrono::milliseconds timeout = 5s) const
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        std::optional<std::string> now = Clipboard();
        while (now != expected && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            now = Clipboard();
        }
        return now;
    }
    std::string Log() const { return Read(dir.Path() + "/log").value_or(""); }
    // As another program would: a new file renamed over the old one.
    void WriteClipboard(const std::string& utf8)
    {
        const std::string temporary = path + ".test";
        std::ofstream(temporary, std::ios::binary) << utf8;
        ASSERT_EQ(std::rename(temporary.c_str(), path.c_str()), 0);
    }

private:
    static std::optional<std::string> Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir dir;
    std::string path;
    ServerProcess server;
};

// Everything sent before the answer to a full request has been handled by then.
bool Sync(RfbTestClient* viewer)
{
    return viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

// The next message, read for at most timeoutMs, is a ServerCutText.
bool ReadCutText(RfbTestClient* viewer, int timeoutMs)
{
    return viewer->ReadMessage(timeoutMs) == Message::CutText;
}

struct IncomingCase {
    const char* name;
    size_t length;
    bool stored;
};

class IncomingCutText : public ::testing::TestWithParam<IncomingCase> {};

TEST_P(IncomingCutText, ViewerStaysAndTheClipboardHoldsTheText)
{
    const IncomingCase& c = GetParam();
    ClipboardServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient viewer;
    ASSERT_TRUE(server.Join(&viewer));

    const std::string text = LatinText(c.length);
    ASSERT_TRUE(viewer.SendClientCutText(text));
    ASSERT_TRUE(Sync(&viewer)) << "the connection lost its step";
    if (c.stored) {
        const std::optional<std::string> stored = server.AwaitClipboard(Utf8FromLatin1(text));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(*stored == Utf8FromLatin1(text)) << stored->size() << " bytes";
    }
    // Our own write is not news to the viewer that sent it.
    EXPECT_TRUE(viewer.Silent(1500));
    if (!c.stored) {
        // After the pause, which a late write would have used.
        EXPECT_FALSE(server.Clipboard().has_value());
        EXPECT_NE(server.Log().find("ClientCutText of " + std::to_string(c.length) + " bytes"),
                  std::string::npos)
            << server.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, IncomingCutText,
                         ::testing::Values(IncomingCase{"Empty", 0, true},
                                           IncomingCase{"TenBytes", 10, true},
                                           IncomingCase{"OneMebibyte", 1 << 20, true},
                                           IncomingCase{"OneMebibyteAndOne", (1 << 20) + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Clipboard, ChangeReachesEveryViewerOnceAndOurOwnWriteNoOne)
{
    ClipboardServer server;
    ASSERT_TRUE(server.Start());
    RfbTestClient first, second;
    ASSERT_TRUE(server.Join(&first));
    ASSERT_TRUE(server.Join(&second));

    // Another program's text: what Latin-1 lacks becomes '?', one per character.
    server.WriteClipboard("Gr\xC3\xBC\xC3\x9F" "e\nline 2 \xE2\x82\xAC \xF0\x9F\x98\x80!");
    for (RfbTestClient* viewer : {&first, &second}) {
        ASSERT_TRUE(ReadCutText(viewer, 3000));
        EXPECT_EQ(viewer->cutTexts.back(), "Gr\xFC\xDF" "e\nline 2 ? ?!");
    }
    // Once: the watcher looks again every second and finds nothing new.
    EXPECT_TRUE(first.Silent(2500));
    EXPECT_TRUE(second.Silent(100));

    // A viewer's text lands in the file and goes back to nobody, over several looks.
    ASSERT_TRUE(first.SendClientCutText("from the first viewer"));
    ASSERT_TRUE(Sync(&first));
    EXPECT_EQ(server.AwaitClipboard("from the first viewer"), "from the first viewer");
    EXPECT_TRUE(first.Silent(2500));
    EXPECT_TRUE(second.Silent(100));

    // The next change from elsewhere still arrives.
    server.WriteClipboard("again");
    for (RfbTestClient* viewer : {&first, &second}) {
        ASSERT_TRUE(ReadCutText(viewer, 3000));
        EXPECT_EQ(viewer->cutTexts.back(), "again");
        EXPECT_EQ(viewer->cutTexts.size(), 2u);
    }
}

TEST(Clipboard, IgnoredInputIgnoresIncomingText)
{
    ClipboardServer server;
    server.WriteClipboard("before");
    ASSERT_TRUE(server.Start({"-i"}));
    RfbTestClient viewer;
    ASSERT_TRUE(server.Join(&viewer));
    ASSERT_TRUE(viewer.SendClientCutText("ignored"));
    ASSERT_TRUE(Sync(&viewer));
    // Given the time a queued write would take.
    EXPECT_EQ(server.AwaitClipboard("ignored", 500ms), "before");
    // Text from the device still goes out: -i is about the viewer's input.
    server.WriteClipboard("after");
    ASSERT_TRUE(ReadCutText(&viewer, 3000));
    EXPECT_EQ(viewer.cutTexts.back(), "after");
}

}  // namespace
