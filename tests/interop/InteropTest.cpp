// Real viewers from Debian packages against the host server on a captured screen: what each
// viewer shows must be the screen's pixels.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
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

// The viewer's SetEncodings ended with ZRLE selected: the buffer is sized right after.
bool SelectedZrle(const ServerUnderTest& server)
{
    return server.Log().find("ZRLE encoder requested\nlocal buffer=") != std::string::npos;
}

bool SelectedTight(const ServerUnderTest& server)
{
    return server.Log().find("Tight encoder requested\nlocal buffer=") != std::string::npos;
}

struct ProbeCase {
    const char* screen;
    int bpp;
    const char* encodings;
    int tolerance;  // what the viewer's colour depth can hold
    bool forced = false;  // the server runs with -8
    const char* format = "";  // further probe options for the pixel format and updates
};

// Keeps CTest's names readable instead of a byte dump of the case.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.screen << " at " << c.bpp << " bits " << c.format << ", " << c.encodings
        << (c.forced ? ", -8" : "");
}

class LibVncClientInterop : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LibVncClientInterop, ViewerSeesTheScreen)
{
    const ProbeCase& c = GetParam();
    ServerUnderTest server(c.screen, c.forced ? std::vector<std::string>{"-v", "-8"}
                                              : std::vector<std::string>{"-v"});
    ASSERT_TRUE(server.Ready());
    std::string out = server.Home().Path() + "/probe.ppm";
    std::vector<std::string> args{VTS_PROBE_PATH, "127.0.0.1", std::to_string(server.Port()),
                                  std::to_string(c.bpp), c.encodings, out};
    std::istringstream options(c.format);
    for (std::string word; options >> word;) args.push_back(word);
    ProcessResult r = RunProcess(args, {}, {}, 60s);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // libvncclient reports a rectangle it cannot decode and goes on with the next message.
    EXPECT_EQ(r.output.find("decoding failed"), std::string::npos) << r.output;
    Rgb got = LoadPpm(out);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    Difference d = Compare(LoadScreen(c.screen), got);
    EXPECT_LE(d.maximum, c.tolerance) << "mean " << d.mean;
    if (std::string(c.encodings).find("zrle") == 0) {
        EXPECT_TRUE(SelectedZrle(server)) << server.Log();
    }
    if (std::string(c.encodings).find("tight") == 0) {
        EXPECT_TRUE(SelectedTight(server)) << server.Log();
    }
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
                      ProbeCase{"desktop", 8, "hextile", 73, true},
                      ProbeCase{"desktop", 32, "zrle", 0}, ProbeCase{"photo", 32, "zrle", 0},
                      ProbeCase{"terminal", 16, "zrle", 8}, ProbeCase{"photo", 16, "zrle", 8},
                      ProbeCase{"hmi", 8, "zrle", 73},
                      // Depth 32, as gtk-vnc asks of this server: still three-byte pixels.
                      ProbeCase{"desktop", 32, "zrle", 0, false, "--depth 32"},
                      ProbeCase{"terminal", 32, "zrle", 0, false, "--shifts 24,16,8 --big-endian 1"},
                      // Later rectangles continue the deflate stream of the first.
                      ProbeCase{"hmi", 32, "zrle", 0, false, "--refresh 3"},
                      ProbeCase{"desktop", 16, "zrle", 8, false, "--refresh 2"},
                      // Tight asks JPEG at quality 5 unless told not to: drawn screens stay
                      // exact, the photograph is JPEG (within its error) or, without JPEG,
                      // the gradient filter's exact pixels.
                      ProbeCase{"desktop", 32, "tight", 0}, ProbeCase{"hmi", 8, "tight", 73},
                      ProbeCase{"terminal", 16, "tight", 8, false, "--refresh 2"},
                      ProbeCase{"photo", 32, "tight", 0, false, "--no-jpeg 1"},
                      ProbeCase{"photo", 16, "tight", 8, false, "--no-jpeg 1 --compress 9"},
                      ProbeCase{"desktop", 32, "tight", 0, false, "--depth 32 --compress 0"},
                      ProbeCase{"photo", 32, "tight", 128, false, "--quality 2"},
                      ProbeCase{"photo", 32, "tight", 128, false, "--quality 9 --refresh 2"}),
    [](const auto& info) {
        std::string name = std::string(info.param.screen) + "_" + std::to_string(info.param.bpp) +
                           "_" + info.param.encodings + (info.param.forced ? "_minus8" : "");
        for (const char* p = info.param.format; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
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

// A viewer with a window on a display of its own: it must show each of screens in turn, the
// server's screen changing to the next once the window shows the one before.
void ExpectWindowShows(const std::vector<const char*>& screens,
                       const std::function<std::vector<std::string>(int)>& command,
                       bool (*selected)(const ServerUnderTest&),
                       const std::vector<std::string>& serverArgs = {"-v"},
                       const std::string& password = "")
{
    ServerUnderTest server(screens.front(), serverArgs);
    ASSERT_TRUE(server.Ready());
    if (!password.empty()) {
        ASSERT_TRUE(server.SetPassword(password));
    }
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    Process viewer(command(server.Port()), x.Environment(server.Home().Path()));
    for (const char* screen : screens) {
        SCOPED_TRACE(screen);
        if (screen != screens.front()) ASSERT_TRUE(server.Show(screen));
        Difference d = x.WaitForPicture(LoadScreen(screen), server.Home().Path() + "/shot.ppm", 40);
        EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    }
    if (selected != nullptr) {
        EXPECT_TRUE(selected(server)) << server.Log();
    }
    viewer.Signal(SIGTERM);
}

bool HaveX(const char* viewer)
{
    return CommandExists(viewer) && CommandExists("Xvfb") && CommandExists("import");
}

// Without a window manager the window sits undecorated near the origin.
std::vector<std::string> TigerVnc(const char* encoding, int port)
{
    return {"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
            std::string("-PreferredEncoding=") + encoding, "-FullColor", "-Shared",
            "127.0.0.1::" + std::to_string(port)};
}

TEST(TigerVncInterop, ViewerWindowShowsTheScreen)
{
    if (!HaveX("vncviewer")) GTEST_SKIP() << "not installed";
    ExpectWindowShows({"hmi"}, [](int port) { return TigerVnc("hextile", port); }, nullptr);
}

// Tight without JPEG is exact; with a JPEG quality the photograph comes close.
TEST(TigerVncInterop, ViewerWindowShowsTheScreenAndItsChangesWithTight)
{
    if (!HaveX("vncviewer")) GTEST_SKIP() << "not installed";
    ServerUnderTest server("desktop");
    ASSERT_TRUE(server.Ready());
    VirtualDisplay x;
    ASSERT_TRUE(x.Ready()) << x.Output();
    std::vector<std::string> command = TigerVnc("Tight", server.Port());
    command.insert(command.end() - 1, "-NoJPEG");
    Process viewer(command, x.Environment(server.Home().Path()));
    for (const char* screen : {"desktop", "typing-2", "photo"}) {
        SCOPED_TRACE(screen);
        if (std::string(screen) != "desktop") ASSERT_TRUE(server.Show(screen));
        Difference d = x.WaitForPicture(LoadScreen(screen), server.Home().Path() + "/shot.ppm", 40);
        EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    }
    EXPECT_TRUE(SelectedTight(server)) << server.Log();
    viewer.Signal(SIGTERM);
}

TEST(TigerVncInterop, ViewerWindowShowsThePhotographWithTightJpeg)
{
    if (!HaveX("vncviewer")) GTEST_SKIP() << "not installed";
    for (const char* quality : {"2", "8"}) {
        SCOPED_TRACE(std::string("quality ") + quality);
        ServerUnderTest server("photo");
        ASSERT_TRUE(server.Ready());
        VirtualDisplay x;
        ASSERT_TRUE(x.Ready()) << x.Output();
        std::vector<std::string> command = TigerVnc("Tight", server.Port());
        command.insert(command.end() - 1, std::string("-QualityLevel=") + quality);
        Process viewer(command, x.Environment(server.Home().Path()));
        Difference d =
            x.WaitForPicture(LoadScreen("photo"), server.Home().Path() + "/shot.ppm", 40, 128);
        EXPECT_LT(d.mean, 6.0) << viewer.Output();
        EXPECT_GT(d.maximum, 0) << "JPEG was not used";
        std::printf("vncviewer Tight quality %s: largest difference %d, mean %.2f\n", quality,
                    d.maximum, d.mean);
        EXPECT_TRUE(SelectedTight(server)) << server.Log();
        viewer.Signal(SIGTERM);
    }
}

TEST(TigerVncInterop, ViewerWindowShowsTheScreenAndItsChangesWithZrle)
{
    if (!HaveX("vncviewer")) GTEST_SKIP() << "not installed";
    ExpectWindowShows({"desktop", "typing-2"}, [](int port) { return TigerVnc("ZRLE", port); },
                      SelectedZrle);
}

// With -tls=optional TigerVNC speaks RFB 3.8 and picks the plain type from [VeNCrypt, plain]:
// None without a password, VNC authentication (its password file) with one.
TEST(TigerVncInterop, RfbThreeEightWithOptionalEncryptionShowsTheScreen)
{
    if (!HaveX("vncviewer")) GTEST_SKIP() << "not installed";
    ExpectWindowShows({"hmi"}, [](int port) {
        std::vector<std::string> command = TigerVnc("hextile", port);
        command.insert(command.end() - 1, "-SecurityTypes=None");
        return command;
    }, nullptr, {"-tls=optional"});
}

TEST(TigerVncInterop, RfbThreeEightVncAuthenticationWithOptionalEncryptionShowsTheScreen)
{
    if (!HaveX("vncviewer") || !CommandExists("vncpasswd")) GTEST_SKIP() << "not installed";
    TempDir dir;
    const std::string passwordFile = dir.Path() + "/passwd";
    ProcessResult obscured = RunProcess({"vncpasswd", "-f"}, {}, "secret\n");
    ASSERT_EQ(obscured.exitCode, 0);
    ASSERT_EQ(obscured.output.size(), 8u) << "vncpasswd -f wrote more than the 8 bytes";
    std::ofstream(passwordFile, std::ios::binary) << obscured.output;
    ExpectWindowShows({"desktop"}, [&](int port) {
        std::vector<std::string> command = TigerVnc("hextile", port);
        command.insert(command.end() - 1, "-SecurityTypes=VncAuth");
        command.insert(command.end() - 1, "-PasswordFile=" + passwordFile);
        return command;
    }, nullptr, {"-tls=optional"}, "secret");
}

// gtk-vnc chooses its encodings itself; it lists ZRLE before Hextile and Raw.
TEST(GtkVncInterop, ViewerWindowShowsTheScreenAndItsChangesWithZrle)
{
    if (!HaveX("gvncviewer")) GTEST_SKIP() << "not installed";
    ExpectWindowShows({"terminal", "hmi", "desktop"}, [](int port) {
        return std::vector<std::string>{"gvncviewer", "127.0.0.1:" + std::to_string(port - 5900)};
    }, SelectedTight);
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
