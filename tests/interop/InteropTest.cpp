// Real viewers from Debian packages against the host server on a captured screen: what each
// viewer shows must be the screen's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ViewerScreens.h"
#include "support/Process.h"
#include "support/ServerProcess.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

struct ProbeCase {
    const char* screen;
    int bpp;
    const char* encodings;
    int tolerance;  // what the viewer's colour depth can hold
    bool forced = false;  // the server runs with -8
};

// Keeps CTest's names readable instead of a byte dump of the case.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.screen << " at " << c.bpp << " bits, " << c.encodings << (c.forced ? ", -8" : "");
}

class LibVncClientInterop : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LibVncClientInterop, ViewerSeesTheScreen)
{
    const ProbeCase& c = GetParam();
    ServerUnderTest server(c.screen, c.forced ? std::vector<std::string>{"-v", "-8"}
                                              : std::vector<std::string>{"-v"});
    ASSERT_TRUE(server.Ready());
    std::string out = server.Home().Path() + "/probe.ppm";
    ProcessResult r = RunProcess({VTS_PROBE_PATH, "127.0.0.1", std::to_string(server.Port()),
                                  std::to_string(c.bpp), c.encodings, out},
                                 {}, {}, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Rgb got = LoadPpm(out);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    Difference d = Compare(LoadScreen(c.screen), got);
    EXPECT_LE(d.maximum, c.tolerance) << "mean " << d.mean;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LibVncClientInterop,
    ::testing::Values(ProbeCase{"hmi", 32, "hextile", 0}, ProbeCase{"photo", 32, "raw", 0},
                      ProbeCase{"desktop", 16, "hextile", 8},
                      ProbeCase{"terminal", 16, "raw", 8},
                      ProbeCase{"hmi", 8, "hextile", 73}, ProbeCase{"photo", 8, "hextile", 73},
                      // With -8 the screen's colours are those of a fixed map of 8 red, 8 green
                      // and 4 blue levels first: half a step of blue is 43, and the host's
                      // nearest-colour search may be a few units off.
                      ProbeCase{"photo", 32, "hextile", 51, true},
                      ProbeCase{"hmi", 32, "raw", 51, true},
                      ProbeCase{"desktop", 8, "hextile", 73, true}),
    [](const auto& info) {
        return std::string(info.param.screen) + "_" + std::to_string(info.param.bpp) + "_" +
               info.param.encodings + (info.param.forced ? "_minus8" : "");
    });

TEST(LibVncClientInterop, PointerAndKeysReachTheDevice)
{
    ServerUnderTest server("hmi");
    ASSERT_TRUE(server.Ready());
    std::string out = server.Home().Path() + "/probe.ppm";
    ProcessResult r = RunProcess({VTS_PROBE_PATH, "127.0.0.1", std::to_string(server.Port()), "32",
                                  "hextile raw", out, "--pointer", "512,384,1", "--pointer",
                                  "512,384,0", "--key", "0x61", "--updates", "2"},
                                 {}, {}, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::this_thread::sleep_for(500ms);
    std::string log = server.InputLog();
    EXPECT_NE(log.find("mouse flags="), std::string::npos) << log;
    EXPECT_NE(log.find("key vk=0x41"), std::string::npos) << log;
}

TEST(VncSnapshotInterop, SnapshotShowsTheScreen)
{
    if (!CommandExists("vncsnapshot") || !CommandExists("convert")) GTEST_SKIP() << "not installed";
    ServerUnderTest server("hmi");
    ASSERT_TRUE(server.Ready());
    std::string jpg = server.Home().Path() + "/snap.jpg";
    std::string ppm = server.Home().Path() + "/snap.ppm";
    ProcessResult r = RunProcess({"vncsnapshot", "-quiet", "-encodings", "hextile raw", "-quality",
                                  "100", "127.0.0.1:" + std::to_string(server.Port() - 5900), jpg},
                                 {}, {}, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(RunProcess({"convert", jpg, ppm}).exitCode, 0);
    Rgb got = LoadPpm(ppm);
    ASSERT_EQ(got.width, kWidth);
    // JPEG is lossy even at quality 100: compare on average.
    Difference d = Compare(LoadScreen("hmi"), got);
    EXPECT_LT(d.mean, 3.0);
}

TEST(TigerVncInterop, ViewerWindowShowsTheScreen)
{
    if (!CommandExists("vncviewer") || !CommandExists("Xvfb") || !CommandExists("import"))
        GTEST_SKIP() << "not installed";
    ServerUnderTest server("hmi");
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    const auto env = x.Environment(server.Home().Path());
    // Without a window manager the window sits undecorated near the origin.
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
                    "-PreferredEncoding=hextile", "-FullColor", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   env);
    Difference d = x.WaitForPicture(LoadScreen("hmi"), server.Home().Path() + "/shot.ppm", 40);
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    viewer.Signal(SIGTERM);
}

// With -8 the viewer asks for true colour and is sent no colour map: it shows the picture in
// the fixed map's colours and stays connected.
TEST(TigerVncInterop, ForcedEightBitsShowsThePictureAndStays)
{
    if (!CommandExists("vncviewer") || !CommandExists("Xvfb") || !CommandExists("import"))
        GTEST_SKIP() << "not installed";
    ServerUnderTest server("photo", {"-v", "-8"});
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
                    "-PreferredEncoding=hextile", "-FullColor", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   x.Environment(server.Home().Path()));
    Difference d =
        x.WaitForPicture(LoadScreen("photo"), server.Home().Path() + "/shot.ppm", 40, 51);
    EXPECT_LE(d.maximum, 51) << "mean " << d.mean << "\n" << viewer.Output();
    EXPECT_LT(d.mean, 16.0);
    std::printf("vncviewer with -8: largest difference %d, mean %.2f\n", d.maximum, d.mean);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(viewer.Running()) << viewer.Output();
    viewer.Signal(SIGTERM);
}

}  // namespace
