// vtswce.exe under Wine: the -web folder served on the WebSocket port through the device's
// own file functions.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "DeviceServer.h"
#include "platform/Socket.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

using DeviceWebFolder = DeviceTest;

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

Answer Ask(int port, const std::string& target)
{
    Answer answer;
    SocketHandle socket = SocketCreateStream();
    if (socket == SocketNone || !SocketConnect(socket, 0x7F000001, static_cast<uint16>(port))) {
        SocketClose(socket);
        return answer;
    }
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: device\r\n\r\n";
    SocketSend(socket, reinterpret_cast<const uint8*>(request.data()), static_cast<int32>(request.size()));
    std::string all;
    for (int i = 0; i < 200; ++i) {
        const int32 ready = SocketWaitReadable(socket, 50);
        if (ready < 0) break;
        if (ready == 0) continue;
        uint8 buffer[16384];
        const int32 got = SocketReceive(socket, buffer, sizeof buffer);
        if (got <= 0) break;
        all.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(got));
    }
    SocketClose(socket);
    const size_t split = all.find("\r\n\r\n");
    if (split == std::string::npos) return answer;
    answer.head = all.substr(0, split + 4);
    answer.body = all.substr(split + 4);
    std::sscanf(answer.head.c_str(), "HTTP/1.1 %d", &answer.status);
    return answer;
}

TEST_F(DeviceWebFolder, ServesItsFilesAndNothingElse)
{
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring root = std::wstring(temp) + L"vts-web-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW((root + L"\\core").c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    std::string page = "<!DOCTYPE html><title>panel</title>\n";
    std::string script(70000, 'x');  // more than one piece
    std::ofstream(std::filesystem::path(root + L"\\vnc.html"), std::ios::binary) << page;
    std::ofstream(std::filesystem::path(root + L"\\core\\rfb.js"), std::ios::binary) << script;
    std::ofstream(std::filesystem::path(std::wstring(temp) + L"vts-web-outside.txt"), std::ios::binary) << "outside\n";

    const int webPort = FreePort();
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v -w=" + std::to_wstring(webPort) + L" -web=" + root));
    ASSERT_TRUE(WaitFor([&] { return Ask(webPort, "/vnc.html").status == 200; }, 5s));

    const Answer html = Ask(webPort, "/");
    EXPECT_NE(html.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << html.head;
    EXPECT_EQ(html.body, page);
    const Answer js = Ask(webPort, "/core/rfb.js");
    EXPECT_NE(js.head.find("Content-Type: application/javascript"), std::string::npos) << js.head;
    EXPECT_TRUE(js.body == script) << js.body.size();

    const struct {
        const char* target;
        int status;
    } refused[] = {
        {"/../vts-web-outside.txt", 403}, {"/%2e%2e/vts-web-outside.txt", 403},
        {"/core\\..\\..\\vts-web-outside.txt", 403}, {"/C:/windows/win.ini", 403},
        {"/con", 403}, {"/core/nul.js", 403}, {"/core", 404}, {"/missing.html", 404},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.target);
        const Answer answer = Ask(webPort, r.target);
        EXPECT_EQ(answer.status, r.status) << answer.head;
        EXPECT_EQ(answer.body.find("outside"), std::string::npos);
    }

    // The same port still speaks RFB inside WebSocket.
    RfbTestClient viewer;
    ASSERT_TRUE(WaitFor([&] { return viewer.ConnectWebSocket(webPort); }, 5s)) << viewer.upgradeAnswer;
    EXPECT_EQ(viewer.ReadVersion(), "RFB 003.003\n");
}

}  // namespace
}  // namespace devicetest
