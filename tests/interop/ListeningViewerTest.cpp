// Real viewers that wait for the server to call them (vncviewer -listen), reached with -c:
// the window shows the screen and the viewer's input arrives on the device.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "ViewerScreens.h"
#include "support/Process.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

struct ListeningViewer {
    const char* name;
    const char* windowName;  // part of its window's title
    // The viewer's command line for a listening port; the port is its last argument or, for
    // viewers that take a display number, the number the port is 5500 above.
    std::vector<std::string> (*command)(int port);
};

std::vector<std::string> TigerVnc(int port)
{
    return {"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
            "-PreferredEncoding=hextile", "-FullColor", "-listen", std::to_string(port)};
}

std::vector<std::string> TightVnc(int port)
{
    return {"xtightvncviewer", "-geometry", "+0+0", "-encodings", "hextile", "-listen",
            std::to_string(port - 5500)};
}

void PrintTo(const ListeningViewer& v, std::ostream* os)
{
    *os << v.name;
}

class ListeningViewerInterop : public ::testing::TestWithParam<ListeningViewer> {};

TEST_P(ListeningViewerInterop, ServerCallsTheViewerWhichShowsTheScreenAndSendsInput)
{
    const ListeningViewer& v = GetParam();
    const std::string program = v.command(0).front();
    if (!CommandExists(program) || !CommandExists("Xvfb") || !CommandExists("import") ||
        !CommandExists("xdotool"))
        GTEST_SKIP() << "not installed";
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    TempDir viewerHome;
    const auto env = x.Environment(viewerHome.Path());
    const int port = FreeTcpPort();
    Process viewer(v.command(port), env);
    // Connecting to find out would hand the viewer a connection that is not a server.
    for (int i = 0; i < 100 && !PortListens(port); ++i) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(PortListens(port)) << viewer.Output();

    // The server keeps calling, so the viewer's readiness needs no more care than this.
    // -p=none: a viewer that draws the pointer shape into its window (xtightvncviewer) would
    // otherwise show the default dot over the picture.
    ServerUnderTest server("hmi", {"-v", "-p=none", "-c=127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(server.Ready());
    Difference d = x.WaitForPicture(LoadScreen("hmi"), viewerHome.Path() + "/shot.ppm", 40);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output() << server.Log();

    // Without a window manager the viewer's window lies where it asked to be, at the origin.
    // With no window manager to give it, the viewer's window is handed the keyboard focus.
    RunProcess({"xdotool", "mousemove", "200", "200", "click", "1", "search", "--name",
                v.windowName, "windowfocus", "sleep", "0.3", "key", "a"},
               env);
    std::string input;
    for (int i = 0; i < 40; ++i) {
        input = server.InputLog();
        if (input.find("mouse flags=") != std::string::npos &&
            input.find("key vk=0x41") != std::string::npos)
            break;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_NE(input.find("mouse flags="), std::string::npos) << input;
    EXPECT_NE(input.find("key vk=0x41"), std::string::npos) << input;
    EXPECT_NE(server.Log().find("connected to viewer at 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << server.Log();
    viewer.Signal(SIGTERM);
}

INSTANTIATE_TEST_SUITE_P(Viewers, ListeningViewerInterop,
                         ::testing::Values(ListeningViewer{"TigerVNC", "TigerVNC", TigerVnc},
                                           ListeningViewer{"TightVNC", "TightVNC", TightVnc}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
