// The real vtswce calling viewers that wait for it (-c, -id and vtsctl connect), seen from a
// listening test viewer and from a repeater stand-in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/ServerProcess.h"
#include "support/ViewerListener.h"

namespace {

using namespace std::chrono_literals;
using testsupport::RfbTestClient;
using testsupport::ServerProcess;
using testsupport::ViewerListener;

std::string Target(int port)
{
    return "127.0.0.1:" + std::to_string(port);
}

// Waits for the server's call and takes it as an ordinary viewer: greeting, handshake and a
// first full update.
bool AnswerCall(ViewerListener* listener, RfbTestClient* viewer, int timeoutMs)
{
    SocketHandle call = listener->Accept(timeoutMs);
    if (call == SocketNone) {
        return false;
    }
    viewer->Adopt(call);
    return viewer->Handshake() && viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate();
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ReverseConnection, CallsTheListeningViewerAndCallsAgainWhenItLeaves)
{
    ViewerListener listener;
    ASSERT_TRUE(listener.Listening());
    ServerProcess server("virtual", {{"VTS_LOG", "stderr"}});
    ASSERT_TRUE(server.Start({"-v", "-c=" + Target(listener.Port())}));

    RfbTestClient first;
    ASSERT_TRUE(AnswerCall(&listener, &first, 5000));
    // The called viewer counts against -m=1 like any other: one that connects in is held off
    // or, when the listener was already waiting for it, turned away after its handshake.
    RfbTestClient second;
    ASSERT_TRUE(second.Connect(server.Port()));
    uint8_t greeting[12];
    if (second.Receive(greeting, sizeof greeting, 500)) {
        EXPECT_TRUE(second.WaitForClose(8000));
    }
    second.Close();

    first.Close();
    RfbTestClient again;
    EXPECT_TRUE(AnswerCall(&listener, &again, 5000));
    const std::string log = server.Server()->Output();
    EXPECT_GE(Count(log, "calling viewer at " + Target(listener.Port())), 2u) << log;
    EXPECT_NE(log.find("ended"), std::string::npos) << log;
}

TEST(ReverseConnection, KeepsCallingUntilTheViewerListens)
{
    const int port = testsupport::FreeTcpPort();
    ServerProcess server("virtual", {{"VTS_LOG", "stderr"}});
    ASSERT_TRUE(server.Start({"-v", "-c=" + Target(port)}));
    // Attempts at about 0, 1 and 3 s are refused; the one after the 4 s pause finds the viewer.
    std::this_thread::sleep_for(3500ms);
    ViewerListener listener(port);
    ASSERT_TRUE(listener.Listening());
    RfbTestClient viewer;
    EXPECT_TRUE(AnswerCall(&listener, &viewer, 8000));
    const std::string log = server.Server()->Output();
    EXPECT_GE(Count(log, "connection failed"), 2u) << log;
    EXPECT_NE(log.find("calling " + Target(port) + " again in 2 s"), std::string::npos) << log;
}

TEST(ReverseConnection, RepeaterHearsTheIdentificationBeforeTheGreeting)
{
    ViewerListener repeater;
    ASSERT_TRUE(repeater.Listening());
    ServerProcess server;
    ASSERT_TRUE(server.Start({"-v", "-id=4711", "-c=" + Target(repeater.Port())}));
    SocketHandle call = repeater.Accept(5000);
    ASSERT_NE(call, SocketNone);
    RfbTestClient viewer;
    viewer.Adopt(call);

    uint8_t id[250];
    ASSERT_TRUE(viewer.Receive(id, sizeof id));
    uint8_t expected[250] = {};
    std::memcpy(expected, "ID:4711", 7);
    EXPECT_EQ(0, std::memcmp(id, expected, sizeof id));
    // Behind the repeater the viewer is greeted and served as usual.
    ASSERT_TRUE(viewer.Handshake());
    EXPECT_TRUE(viewer.SendFullUpdateRequest(false) && viewer.ReadUpdate());
}

TEST(ReverseConnection, VtsctlConnectCallsOnce)
{
    ViewerListener listener;
    ASSERT_TRUE(listener.Listening());
    ServerProcess server;
    ASSERT_TRUE(server.Start({"-v"}));
    const auto result = server.Ctl({"connect", Target(listener.Port())});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    RfbTestClient viewer;
    ASSERT_TRUE(AnswerCall(&listener, &viewer, 5000));
    viewer.Close();
    // A single call is not repeated when its connection ends.
    EXPECT_EQ(listener.Accept(2500), SocketNone);

    const auto bad = server.Ctl({"connect", "no such host!"});
    EXPECT_NE(bad.exitCode, 0);
}

}  // namespace
