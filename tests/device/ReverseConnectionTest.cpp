// vtswce.exe calling a listening viewer under Wine: with -c from the start, and once through
// vtsctl.exe connect, which reaches the server as a record of the control window.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "DeviceServer.h"
#include "support/ViewerListener.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;
using testsupport::ViewerListener;

using DeviceReverseConnection = DeviceTest;

std::wstring Target(int port)
{
    return L"127.0.0.1:" + std::to_wstring(port);
}

bool AnswerCall(ViewerListener* listener, RfbTestClient* viewer)
{
    SocketHandle call = listener->Accept(10000);
    if (call == SocketNone) {
        return false;
    }
    viewer->Adopt(call);
    return viewer->Handshake() && viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate();
}

TEST_F(DeviceReverseConnection, CallsTheViewerOnTheCommandLineAndOnRequest)
{
    ViewerListener waiting;
    ViewerListener asked;
    ASSERT_TRUE(waiting.Listening() && asked.Listening());
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-v -m=2 -c=" + Target(waiting.Port())));
    RfbTestClient first;
    EXPECT_TRUE(AnswerCall(&waiting, &first));

    const ChildResult result = server.Ctl(L"connect " + Target(asked.Port()));
    EXPECT_EQ(result.exitCode, std::optional<DWORD>(0)) << result.output;
    RfbTestClient second;
    EXPECT_TRUE(AnswerCall(&asked, &second));
}

}  // namespace
}  // namespace devicetest
