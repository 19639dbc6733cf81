// TigerVNC draws the pointer shape the server sends: with the mouse over the picture at a
// known spot, a screenshot of the viewer's display with the pointer in it shows the server's
// arrow (-p=arrow, a file screen has no pointer of its own) with its tip at that spot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ViewerScreens.h"
#include "support/Process.h"

using namespace testsupport;

namespace {

struct Colour {
    int r, g, b;
};

Colour At(const Rgb& picture, int x, int y)
{
    const unsigned char* p = &picture.bytes[(size_t(y) * picture.width + x) * 3];
    return {p[0], p[1], p[2]};
}

bool Is(const Colour& c, int r, int g, int b)
{
    return c.r == r && c.g == g && c.b == b;
}

}  // namespace

TEST(TigerVncInterop, ShowsTheServersPointerWhereTheMouseIs)
{
    if (!CommandExists("vncviewer") || !CommandExists("Xvfb") || !CommandExists("import") ||
        !CommandExists("xdotool")) {
        GTEST_SKIP() << "not installed";
    }
    ServerUnderTest server("desktop", {"-v", "-p=arrow"});
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    const auto env = x.Environment(server.Home().Path());
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
                    "-PreferredEncoding=ZRLE", "-FullColor", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   env);
    const Rgb screen = LoadScreen("desktop");
    const std::string shotPath = server.Home().Path() + "/shot.ppm";
    Difference d = x.WaitForPicture(screen, shotPath, 40);
    ASSERT_EQ(d.maximum, 0) << viewer.Output();
    const auto offset = FindOffset(LoadPpm(shotPath), screen, 48);

    // The mouse over the picture at (400, 300) of the device's screen.
    const int spotX = 400;
    const int spotY = 300;
    const int rootX = offset.first + spotX;
    const int rootY = offset.second + spotY;
    ASSERT_EQ(RunProcess({"xdotool", "mousemove", std::to_string(rootX), std::to_string(rootY)},
                         env).exitCode, 0);

    // The arrow: black tip at the hotspot, white inside, its outline black.
    bool shown = false;
    std::string report;
    for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const ProcessResult probe = RunProcess({VTS_X_CURSOR_PROBE_PATH, shotPath}, env);
        report = probe.output;
        if (probe.exitCode != 0) {
            continue;
        }
        const Rgb shot = LoadPpm(shotPath);
        if (shot.width == 0) {
            continue;
        }
        shown = report.find("cursor 11 17 0 0") == 0 && Is(At(shot, rootX, rootY), 0, 0, 0) &&
                Is(At(shot, rootX, rootY + 1), 0, 0, 0) && Is(At(shot, rootX + 1, rootY + 3), 255, 255, 255) &&
                Is(At(shot, rootX + 4, rootY + 7), 255, 255, 255) &&
                Is(At(shot, rootX + 8, rootY + 8), 0, 0, 0);
    }
    EXPECT_TRUE(shown) << "probe: " << report << "\n" << viewer.Output();
    std::printf("pointer probe: %s", report.c_str());
    viewer.Signal(SIGTERM);
}
