// TigerVNC's viewer and the clipboard: it sends ClientCutText whenever its user copies text on
// its own display, and puts a ServerCutText on that display's clipboard.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "ViewerScreens.h"
#include "support/Process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

TEST(TigerVncInterop, CopiedTextGoesBothWaysAndTheSessionStays)
{
    if (!CommandExists("vncviewer") || !CommandExists("Xvfb") || !CommandExists("xclip") ||
        !CommandExists("xdotool"))
        GTEST_SKIP() << "not installed";
    ServerUnderTest server("hmi");
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    const auto env = x.Environment(server.Home().Path());
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   env);
    for (int i = 0; i < 100 && viewer.Output().find("Connected to host") == std::string::npos; ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_NE(viewer.Output().find("Connected to host"), std::string::npos) << viewer.Output();
    // The viewer passes on its display's clipboard only while it has the keyboard focus, which
    // no window manager gives it here.
    const ProcessResult focus =
        RunProcess({"xdotool", "search", "--sync", "--name", "TigerVNC", "windowfocus", "--sync"},
                   env, {}, 15s);
    ASSERT_EQ(focus.exitCode, 0) << focus.output;
    auto waitForClipboard = [&](const std::string& text) {
        for (int i = 0; i < 100 && server.Clipboard() != text; ++i)
            std::this_thread::sleep_for(100ms);
        return server.Clipboard() == text;
    };

    // A copy on the viewer's display: xclip owns the selection until it is ended.
    const std::string copied = "copied on the viewer \xC3\xA9t\xC3\xA9\nsecond line";
    Process firstCopy({"xclip", "-quiet", "-selection", "clipboard"}, env, copied);
    EXPECT_TRUE(waitForClipboard(copied)) << "clipboard: " << server.Clipboard() << "\n"
                                          << viewer.Output() << server.Log();
    // The session goes on: a second copy arrives too.
    const std::string again = "and a second copy";
    Process secondCopy({"xclip", "-quiet", "-selection", "clipboard"}, env, again);
    EXPECT_TRUE(waitForClipboard(again)) << viewer.Output() << server.Log();

    // Text put on the device's clipboard arrives on the viewer's display.
    server.WriteClipboard("from the device \xC3\xBC\xE2\x82\xAC");
    const std::string expected = "from the device \xC3\xBC?";
    std::string shown;
    for (int i = 0; i < 100 && shown != expected; ++i) {
        std::this_thread::sleep_for(100ms);
        shown = RunProcess({"xclip", "-o", "-selection", "clipboard"}, env, {}, 5s).output;
    }
    EXPECT_EQ(shown, expected) << viewer.Output();
    // The server never dropped the viewer.
    EXPECT_EQ(server.Log().find("rfbProcessClientMessage"), std::string::npos) << server.Log();

    firstCopy.Signal(SIGTERM);
    secondCopy.Signal(SIGTERM);
    viewer.Signal(SIGTERM);
}

}  // namespace
