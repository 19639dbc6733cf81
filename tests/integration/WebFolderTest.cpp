// The real vtswce with -w and -web: plain HTTP requests on the WebSocket port get the files
// of the web folder and nothing outside it, and the same port still upgrades to WebSocket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::TempDir;

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A big file of bytes that all differ from their neighbours' pattern, so a lost or doubled
// piece shows.
std::string PatternBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false;  // the server closed the connection after the answer
};

// Sends request as it stands and reads until the server closes (at most timeout).
Answer Ask(int port, const std::string& request, std::chrono::milliseconds timeout = 5000ms)
{
    Answer answer;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return answer;
    }
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            answer.closed = true;
            break;
        }
        all.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    const size_t split = all.find("\r\n\r\n");
    if (split == std::string::npos) return answer;
    answer.head = all.substr(0, split + 4);
    answer.body = all.substr(split + 4);
    std::sscanf(answer.head.c_str(), "HTTP/1.1 %d", &answer.status);
    return answer;
}

std::string Get(const std::string& target, const std::string& method = "GET")
{
    return method + " " + target + " HTTP/1.1\r\nHost: device\r\nConnection: keep-alive\r\n\r\n";
}

std::string HeaderValue(const Answer& answer, const std::string& name)
{
    const size_t at = answer.head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + name.size() + 4;
    return answer.head.substr(start, answer.head.find("\r\n", start) - start);
}

class WebFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.Path() + "/web";
        mkdir(root.c_str(), 0700);
        mkdir((root + "/app").c_str(), 0700);
        mkdir((root + "/app/styles").c_str(), 0700);
        WriteFile(root + "/vnc.html", "<!DOCTYPE html><title>panel</title>\n");
        WriteFile(root + "/app/ui.js", "export default 1;\n");
        WriteFile(root + "/app/styles/base.css", "body{}\n");
        WriteFile(root + "/app/icon.svg", "<svg/>");
        WriteFile(root + "/big.png", PatternBytes(3 * 1024 * 1024 + 17));
        WriteFile(dir.Path() + "/secret.txt", "not for browsers\n");
        symlink("vnc.html", (root + "/inside-link.html").c_str());
        symlink((dir.Path() + "/secret.txt").c_str(), (root + "/outside-link.txt").c_str());
        symlink(dir.Path().c_str(), (root + "/outside-folder").c_str());
        port = testsupport::FreeTcpPort();
        server.reset(new ServerProcess("virtual", {{"VTS_LOG", dir.Path() + "/vts.log"},
                                                   {"VTS_LOG_LEVEL", "9"}}));
        ASSERT_TRUE(server->Start({"-v", "-w=" + std::to_string(port), "-web=" + root}));
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!testsupport::PortListens(port) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(testsupport::PortListens(port));
    }

    TempDir dir;
    std::string root;
    int port = 0;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(WebFolder, ServesTheFilesWithTheirTypesAndClosesAfterEach)
{
    const struct {
        const char* target;
        const char* file;
        const char* type;
    } cases[] = {
        {"/vnc.html", "/vnc.html", "text/html; charset=utf-8"},
        {"/", "/vnc.html", "text/html; charset=utf-8"},
        {"/vnc.html?autoconnect=true&port=5800", "/vnc.html", "text/html; charset=utf-8"},
        {"/app/ui.js", "/app/ui.js", "application/javascript; charset=utf-8"},
        {"/app/styles/base.css", "/app/styles/base.css", "text/css; charset=utf-8"},
        {"/app/%69con.svg", "/app/icon.svg", "image/svg+xml"},
        {"/inside-link.html", "/vnc.html", "text/html; charset=utf-8"},
        {"/big.png", "/big.png", "image/png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::ifstream in(root + c.file, std::ios::binary);
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Answer answer = Ask(port, Get(c.target), 15000ms);
        EXPECT_EQ(answer.status, 200) << answer.head;
        EXPECT_EQ(HeaderValue(answer, "Content-Type"), c.type);
        EXPECT_EQ(HeaderValue(answer, "Content-Length"), std::to_string(expected.size()));
        EXPECT_EQ(HeaderValue(answer, "Connection"), "close");
        EXPECT_TRUE(answer.body == expected) << answer.body.size() << " bytes of " << expected.size();
        EXPECT_TRUE(answer.closed);
    }
    // HEAD: the same head, no body.
    const Answer head = Ask(port, Get("/vnc.html", "HEAD"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(HeaderValue(head, "Content-Length"), "36");
    EXPECT_EQ(head.body, "");
}

TEST_F(WebFolder, RefusesWhatIsNotAFileOfTheFolder)
{
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"dot dot", Get("/../secret.txt"), 403},
        {"dot dot inside a path", Get("/app/../../secret.txt"), 403},
        {"encoded dot dot", Get("/%2e%2e/secret.txt"), 403},
        {"encoded dot dot and slash", Get("/app%2f%2E%2E%2f%2e%2e%2fsecret.txt"), 403},
        {"dot segment", Get("/./vnc.html"), 403},
        {"double slash: an absolute path", Get("//etc/passwd"), 403},
        {"a drive", Get("/C:/windows/win.ini"), 403},
        {"backslash", Get("/app\\..\\..\\secret.txt"), 403},
        {"encoded backslash", Get("/app%5c..%5c..%5csecret.txt"), 403},
        {"symbolic link out of the folder", Get("/outside-link.txt"), 403},
        {"through a linked folder out", Get("/outside-folder/secret.txt"), 403},
        {"absolute path under the folder", Get("/etc/passwd"), 404},
        {"a folder", Get("/app"), 404},
        {"a folder with its slash", Get("/app/"), 404},
        {"missing", Get("/missing.js"), 404},
        {"beyond ASCII", Get("/%C3%A4.html"), 404},
        {"encoded NUL", Get("/vnc.html%00.png"), 400},
        {"bad percent", Get("/vnc%2.html"), 400},
        {"absolute URL", Get("http://device/vnc.html"), 400},
        {"HTTP/2", "GET /vnc.html HTTP/2.0\r\nHost: d\r\n\r\n", 400},
        {"no version", "GET /vnc.html\r\nHost: d\r\n\r\n", 400},
        {"POST", Get("/vnc.html", "POST"), 405},
        {"DELETE", Get("/vnc.html", "DELETE"), 405},
        {"oversized request", "GET /vnc.html HTTP/1.1\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Answer answer = Ask(port, c.request);
        EXPECT_EQ(answer.status, c.status) << answer.head;
        EXPECT_TRUE(answer.closed);
        EXPECT_EQ(answer.body.find("not for browsers"), std::string::npos);
        if (c.status == 405) EXPECT_EQ(HeaderValue(answer, "Allow"), "GET, HEAD");
    }
}

// A browser that asks for a big file and takes none of it holds up nobody: a WebSocket viewer
// on the same port is greeted meanwhile. A request that never ends is dropped at the
// upgrade's deadline.
TEST_F(WebFolder, TheSamePortStillUpgradesWhileAFileWaitsForItsReader)
{
    const int stalled = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(stalled, 0);
    const int small = 4096;
    setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = Get("/big.png");
    ASSERT_EQ(send(stalled, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(200ms);

    RfbTestClient viewer;
    ASSERT_TRUE(viewer.ConnectWebSocket(port)) << viewer.upgradeAnswer;
    EXPECT_EQ(viewer.ReadVersion(), "RFB 003.003\n");
    close(stalled);

    const Answer unfinished = Ask(port, "GET /vnc.html HTTP/1.1\r\nHost: d\r\n", 10000ms);
    EXPECT_TRUE(unfinished.closed);
    EXPECT_EQ(unfinished.status, 0);
}

}  // namespace
