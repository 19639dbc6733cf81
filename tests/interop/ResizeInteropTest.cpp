// TigerVNC's viewer following a change of the screen's size made with `vtsctl resize`: its
// window shows the new screen exactly, smaller and then larger again.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "ViewerScreens.h"
#include "support/Process.h"

using namespace testsupport;

namespace {

// The top-left w x h of a shared screen, and the same as the screen file's XRGB bytes.
Rgb Crop(const Rgb& from, int w, int h)
{
    Rgb out;
    out.width = w;
    out.height = h;
    for (int y = 0; y < h; ++y) {
        const auto row = from.bytes.begin() + (size_t(y) * from.width) * 3;
        out.bytes.insert(out.bytes.end(), row, row + size_t(w) * 3);
    }
    return out;
}

bool WriteScreen(const Rgb& picture, const std::string& path)
{
    std::string bytes;
    for (size_t i = 0; i + 2 < picture.bytes.size(); i += 3) {
        bytes += char(picture.bytes[i + 2]);
        bytes += char(picture.bytes[i + 1]);
        bytes += char(picture.bytes[i]);
        bytes += '\0';
    }
    const std::string next = path + ".new";
    std::ofstream(next, std::ios::binary) << bytes;
    return std::rename(next.c_str(), path.c_str()) == 0;
}

TEST(TigerVncInterop, ViewerFollowsAResize)
{
    if (!CommandExists("vncviewer") || !CommandExists("Xvfb") || !CommandExists("import"))
        GTEST_SKIP() << "not installed";
    ServerUnderTest server("desktop");
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
                    "-PreferredEncoding=ZRLE", "-FullColor", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   x.Environment(server.Home().Path()));
    const std::string shot = server.Home().Path() + "/shot.ppm";
    Difference d = x.WaitForPicture(LoadScreen("desktop"), shot, 40);
    ASSERT_EQ(d.maximum, 0) << viewer.Output();

    const std::string file = server.Home().Path() + "/screen.xrgb";
    const struct { const char* screen; int w, h; } steps[] = {
        {"photo", 800, 600}, {"hmi", 1024, 768}, {"typing-2", 640, 360}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.screen) + " at " + std::to_string(step.w) + "x" +
                     std::to_string(step.h));
        const Rgb want = Crop(LoadScreen(step.screen), step.w, step.h);
        ASSERT_TRUE(WriteScreen(want, file));
        ASSERT_EQ(server.Ctl({"resize", std::to_string(step.w), std::to_string(step.h)}).exitCode,
                  0);
        d = x.WaitForPicture(want, shot, 40);
        EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    }
    // It followed rather than being closed, and took ExtendedDesktopSize.
    EXPECT_EQ(server.Log().find("cannot follow"), std::string::npos) << server.Log();
    EXPECT_NE(server.Log().find("viewer follows the screen to 640x360"), std::string::npos)
        << server.Log();
    viewer.Signal(SIGTERM);
}

}  // namespace
