// The real vtswce with -w: viewers that speak RFB inside WebSocket, as browsers do, next to
// viewers on the RFB port.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/WebSocketWire.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

const int Width = 128;
const int Height = 96;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t CountLines(const std::string& path, const std::string& prefix)
{
    std::istringstream in(ReadFile(path));
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            ++n;
        }
    }
    return n;
}

// A 128 x 96 screen of 32-bit pixels in a file: a pattern in which every pixel differs from
// its neighbours, so that a misplaced byte shows.
class ScreenFile {
public:
    ScreenFile() : path(dir.Path() + "/screen.xrgb")
    {
        std::string pixels(Width * Height * 4, '\0');
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                const uint32_t rgb = Expected(x, y);
                char* p = &pixels[(y * Width + x) * 4];
                p[0] = char(rgb & 0xFF);
                p[1] = char((rgb >> 8) & 0xFF);
                p[2] = char(rgb >> 16);
            }
        }
        std::ofstream(path, std::ios::binary) << pixels;
    }
    static uint32_t Expected(int x, int y)
    {
        return (uint32_t(x * 2) << 16) | (uint32_t(y * 2) << 8) | uint32_t((x * 7 + y * 13) & 0xFF);
    }
    std::string Setting() const { return "file:" + path + ":128x96x32"; }
    void Paint(int x, int y, int size, uint32_t rgb)
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        for (int row = y; row < y + size; ++row) {
            f.seekp((row * Width + x) * 4);
            for (int col = 0; col < size; ++col) {
                const char pixel[4] = {char(rgb & 0xFF), char((rgb >> 8) & 0xFF), char(rgb >> 16), 0};
                f.write(pixel, 4);
            }
        }
    }

private:
    TempDir dir;
    std::string path;
};

class WebSocketServer : public ::testing::Test {
protected:
    WebSocketServer()
        : log(logDir.Path() + "/vts.log"), input(logDir.Path() + "/input.log"),
          clipboard(logDir.Path() + "/clipboard.txt")
    {
    }

    // The server with -w on a port of its own, logging everything.
    void Start(std::vector<std::string> args = {}, const std::string& screenSetting = "")
    {
        webSocketPort = testsupport::FreeTcpPort();
        args.push_back("-w=" + std::to_string(webSocketPort));
        server.reset(new ServerProcess(screenSetting.empty() ? screen.Setting() : screenSetting,
                                       {{"VTS_LOG", log}, {"VTS_LOG_LEVEL", "9"},
                                        {"VTS_INPUT_LOG", input}, {"VTS_CLIPBOARD", clipboard}}));
        ASSERT_TRUE(server->Start(args));
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!testsupport::PortListens(webSocketPort) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_TRUE(testsupport::PortListens(webSocketPort));
    }

    bool LogHas(const std::string& text, std::chrono::milliseconds wait = 3000ms) const
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (ReadFile(log).find(text) != std::string::npos) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    bool JoinWebSocket(RfbTestClient* viewer, const std::string& password = "")
    {
        return viewer->ConnectWebSocket(webSocketPort) && viewer->Handshake(password) &&
               viewer->SendSetEncodings({5, 0}) && viewer->SendFullUpdateRequest(false) &&
               viewer->ReadUpdate(5000);
    }

    TempDir logDir;
    std::string log;
    std::string input;
    std::string clipboard;  // the host's clipboard file, absent until the server writes it
    ScreenFile screen;
    std::unique_ptr<ServerProcess> server;
    int webSocketPort = 0;
};

TEST_F(WebSocketServer, HandshakeUpdatesAndInput)
{
    Start({"-v"});
    RfbTestClient viewer;
    ASSERT_TRUE(viewer.ConnectWebSocket(webSocketPort)) << viewer.upgradeAnswer;
    EXPECT_NE(viewer.upgradeAnswer.find("\r\nSec-WebSocket-Protocol: binary\r\n"), std::string::npos)
        << viewer.upgradeAnswer;
    EXPECT_EQ(viewer.ReadVersion(), "RFB 003.003\n");
    ASSERT_TRUE(viewer.SendVersion());
    uint32_t security = 0;
    ASSERT_TRUE(viewer.ReadUint32(&security));
    EXPECT_EQ(security, 1u);
    ASSERT_TRUE(viewer.SendClientInit());
    ASSERT_TRUE(viewer.ReadServerInit());
    EXPECT_EQ(viewer.width, Width);
    EXPECT_EQ(viewer.height, Height);

    // The whole screen, Hextile and Raw, exactly.
    for (const int32_t encoding : {5, 0}) {
        SCOPED_TRACE(encoding);
        ASSERT_TRUE(viewer.SendSetEncodings({encoding}));
        ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
        ASSERT_TRUE(viewer.ReadUpdate(5000)) << viewer.decodeError;
        int wrong = 0;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                wrong += viewer.Colour(x, y) != ScreenFile::Expected(x, y);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(viewer.lastRects.front().encoding, encoding);
    }

    // A change arrives as an incremental update.
    screen.Paint(40, 20, 8, 0xFF00FF);
    ASSERT_TRUE(viewer.SendFullUpdateRequest(true));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_EQ(viewer.Colour(43, 23), 0xFF00FFu);
    EXPECT_EQ(viewer.Colour(39, 23), ScreenFile::Expected(39, 23));

    // Input reaches the device, in order with the other messages.
    ASSERT_TRUE(viewer.SendPointerEvent(1, 64, 48));
    ASSERT_TRUE(viewer.SendPointerEvent(0, 64, 48));
    ASSERT_TRUE(viewer.SendKeyEvent(true, 'q'));
    ASSERT_TRUE(viewer.SendKeyEvent(false, 'q'));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_GE(CountLines(input, "mouse"), 2u);
    EXPECT_EQ(CountLines(input, "key vk=0x51"), 2u) << ReadFile(input);

    // A ping between messages is answered and changes nothing else.
    const auto ping = testsupport::ClientFrame(9, "are you there");
    ASSERT_TRUE(viewer.SendWire(ping.data(), ping.size()));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    EXPECT_EQ(viewer.pongs, 1);
}

// One RFB message in frames of a few bytes, split inside its fields, with a ping between.
TEST_F(WebSocketServer, MessagesSpanFrames)
{
    Start();
    RfbTestClient viewer;
    ASSERT_TRUE(JoinWebSocket(&viewer));
    std::vector<uint8_t> wire;
    const uint8_t request[] = {3, 0, 0, 10, 0, 10, 0, 4, 0, 4};  // 4 x 4 at (10, 10)
    auto add = [&wire](const std::vector<uint8_t>& frame) { wire.insert(wire.end(), frame.begin(), frame.end()); };
    testsupport::ClientFrameHeader first;
    first.fin = false;
    add(testsupport::ClientFrame(std::vector<uint8_t>(request, request + 3), first));
    add(testsupport::ClientFrame(9, ""));
    testsupport::ClientFrameHeader middle;
    middle.fin = false;
    middle.opcode = 0;
    add(testsupport::ClientFrame(std::vector<uint8_t>(request + 3, request + 7), middle));
    testsupport::ClientFrameHeader last;
    last.opcode = 0;
    add(testsupport::ClientFrame(std::vector<uint8_t>(request + 7, request + 10), last));
    ASSERT_TRUE(viewer.SendWire(wire.data(), wire.size()));
    ASSERT_TRUE(viewer.ReadUpdate(3000));
    ASSERT_EQ(viewer.lastRects.size(), 1u);
    EXPECT_EQ(viewer.lastRects[0].x, 10);
    EXPECT_EQ(viewer.lastRects[0].w, 4);
}

// A slow link: a frame header in two pieces with a pause between them. The connection stays
// and the message is taken whole once the rest has come.
TEST_F(WebSocketServer, FrameHeaderCutByAPause)
{
    Start();
    RfbTestClient viewer;
    ASSERT_TRUE(JoinWebSocket(&viewer));
    const size_t before = CountLines(input, "mouse");
    const uint8_t pointer[] = {5, 0, 0, 30, 0, 40};  // no buttons at (30, 40)
    const auto frame = testsupport::ClientFrame(std::vector<uint8_t>(pointer, pointer + 6));
    ASSERT_TRUE(viewer.SendWire(frame.data(), 2));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(viewer.SendWire(frame.data() + 2, frame.size() - 2));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(3000)) << "the connection did not stay\n" << ReadFile(log);
    EXPECT_GT(CountLines(input, "mouse"), before) << ReadFile(input);
    EXPECT_EQ(viewer.closeCode, -1);
    EXPECT_EQ(ReadFile(log).find("websocket from 127.0.0.1 closed"), std::string::npos) << ReadFile(log);
}

// The longest cut text the clipboard takes, in the one frame of 1 MiB and 8 bytes a browser
// sends it in.
TEST_F(WebSocketServer, OneMebibyteCutTextReachesTheClipboardWhole)
{
    Start();
    RfbTestClient viewer;
    ASSERT_TRUE(JoinWebSocket(&viewer));
    std::string text;
    for (size_t i = 0; i < (1u << 20); ++i) {
        text.push_back(i % 61 == 60 ? '\n' : static_cast<char>(0x20 + (i * 7) % 95));
    }
    ASSERT_TRUE(viewer.SendClientCutText(text));
    ASSERT_TRUE(viewer.SendFullUpdateRequest(false));
    ASSERT_TRUE(viewer.ReadUpdate(5000)) << "the connection lost its step\n" << ReadFile(log);
    // The clipboard watcher writes it from its own thread, just after the connection moved on.
    std::string stored;
    for (int i = 0; i < 300 && (stored = ReadFile(clipboard)) != text; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stored == text) << stored.size() << " bytes on the clipboard";
}

TEST_F(WebSocketServer, PasswordIsAskedAndChecked)
{
    Start();
    ASSERT_EQ(server->Ctl({"password"}, "secret\nsecret\n").exitCode, 0);
    RfbTestClient wrong;
    ASSERT_TRUE(wrong.ConnectWebSocket(webSocketPort));
    EXPECT_FALSE(wrong.Handshake("secreT"));
    EXPECT_TRUE(wrong.WaitForClose(3000));

    RfbTestClient viewer;
    ASSERT_TRUE(viewer.ConnectWebSocket(webSocketPort));
    ASSERT_EQ(viewer.ReadVersion().size(), 12u);
    ASSERT_TRUE(viewer.SendVersion());
    uint32_t security = 0;
    ASSERT_TRUE(viewer.ReadUint32(&security));
    EXPECT_EQ(security, 2u);
    uint32_t result = 1;
    ASSERT_TRUE(viewer.AnswerChallenge("secret"));
    ASSERT_TRUE(viewer.ReadUint32(&result));
    EXPECT_EQ(result, 0u);
    ASSERT_TRUE(viewer.SendClientInit());
    EXPECT_TRUE(viewer.ReadServerInit());
}

// Both ports fill the same connection limit; while full, browsers wait like viewers do.
TEST_F(WebSocketServer, SameLimitAsTheRfbPort)
{
    Start();
    RfbTestClient first;
    ASSERT_TRUE(first.Connect(server->Port()));
    ASSERT_TRUE(first.Handshake());
    RfbTestClient held;
    EXPECT_FALSE(held.ConnectWebSocket(webSocketPort, "binary", 1500));
    EXPECT_EQ(held.upgradeAnswer, "");
    first.Close();
    held.Close();
    RfbTestClient browser;
    ASSERT_TRUE(JoinWebSocket(&browser));
    // A viewer on the RFB port is not served while the browser is (it may wait, or be
    // handshaken and turned away when the listener was already accepting).
    RfbTestClient second;
    ASSERT_TRUE(second.Connect(server->Port()));
    EXPECT_FALSE(second.Handshake() && second.SendFullUpdateRequest(false) && second.ReadUpdate(1500));
}

TEST_F(WebSocketServer, MoreViewersWithTheLimitRaised)
{
    Start({"-m=3"});
    RfbTestClient plain;
    RfbTestClient browser1;
    RfbTestClient browser2;
    ASSERT_TRUE(plain.Connect(server->Port()) && plain.Handshake());
    ASSERT_TRUE(JoinWebSocket(&browser1));
    ASSERT_TRUE(JoinWebSocket(&browser2));
    screen.Paint(0, 0, 4, 0x123456);
    for (RfbTestClient* v : {&browser1, &browser2}) {
        ASSERT_TRUE(v->SendFullUpdateRequest(true));
        ASSERT_TRUE(v->ReadUpdate(3000));
        EXPECT_EQ(v->Colour(1, 1), 0x123456u);
    }
}

TEST_F(WebSocketServer, MalformedUpgradeOrFrameEndsThatConnectionWithALogLine)
{
    Start();
    {
        RfbTestClient raw;
        ASSERT_TRUE(raw.Connect(webSocketPort));
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n";
        ASSERT_TRUE(raw.Send(request.data(), request.size()));
        std::string answer(24, '\0');
        ASSERT_TRUE(raw.Receive(&answer[0], answer.size()));
        EXPECT_EQ(answer, "HTTP/1.1 400 Bad Request");
        EXPECT_TRUE(raw.WaitForClose(3000));
        EXPECT_TRUE(LogHas("websocket upgrade from 127.0.0.1 refused: no Connection: Upgrade"))
            << ReadFile(log);
    }
    {
        RfbTestClient viewer;
        ASSERT_TRUE(JoinWebSocket(&viewer));
        testsupport::ClientFrameHeader unmasked;
        unmasked.masked = false;
        const uint8_t request[] = {3, 0, 0, 0, 0, 0, 0, 4, 0, 4};
        const auto frame = testsupport::ClientFrame(std::vector<uint8_t>(request, request + 10), unmasked);
        ASSERT_TRUE(viewer.SendWire(frame.data(), frame.size()));
        EXPECT_TRUE(viewer.WaitForClose(3000));
        EXPECT_EQ(viewer.closeCode, 1002);
        EXPECT_TRUE(LogHas("websocket from 127.0.0.1 closed with 1002: unmasked client frame"))
            << ReadFile(log);
    }
    // The server goes on serving.
    RfbTestClient next;
    EXPECT_TRUE(JoinWebSocket(&next));
}

TEST_F(WebSocketServer, ClosedByTheViewer)
{
    Start();
    RfbTestClient viewer;
    ASSERT_TRUE(JoinWebSocket(&viewer));
    const auto close = testsupport::ClientFrame(8, std::string("\x03\xe8", 2));
    ASSERT_TRUE(viewer.SendWire(close.data(), close.size()));
    EXPECT_TRUE(viewer.WaitForClose(3000));
    EXPECT_EQ(viewer.closeCode, 1000);
    EXPECT_TRUE(LogHas("closed by the viewer (1000)")) << ReadFile(log);
    RfbTestClient next;
    EXPECT_TRUE(JoinWebSocket(&next));
}

}  // namespace
