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

#include "support/Process.h"
#include "support/ServerProcess.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Rgb {
    std::vector<unsigned char> bytes;  // r, g, b per pixel
    int width = 0;
    int height = 0;
};

std::string ScreenPath(const std::string& name)
{
    return std::string(VTS_SCREENS_DIR) + "/" + name + ".xrgb";
}

Rgb LoadScreen(const std::string& name)
{
    std::ifstream f(ScreenPath(name), std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(f)), {});
    Rgb out;
    out.width = kWidth;
    out.height = kHeight;
    for (size_t i = 0; i + 3 < raw.size(); i += 4) {
        out.bytes.push_back(raw[i + 2]);
        out.bytes.push_back(raw[i + 1]);
        out.bytes.push_back(raw[i]);
    }
    return out;
}

// Binary PPM (P6, maxval 255) as written by the probe and by ImageMagick.
Rgb LoadPpm(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    Rgb out;
    std::string magic;
    int maxval = 0;
    f >> magic >> out.width >> out.height >> maxval;
    f.get();
    if (magic != "P6" || maxval != 255) return Rgb{};
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * 3);
    f.read(reinterpret_cast<char*>(out.bytes.data()), out.bytes.size());
    if (!f) return Rgb{};
    return out;
}

// Largest per-component difference, and the mean absolute difference.
struct Difference {
    int maximum = 256;
    double mean = 256;
};

Difference Compare(const Rgb& a, const Rgb& b, int ax = 0, int ay = 0)
{
    Difference d;
    if (b.width + ax > a.width || b.height + ay > a.height || b.bytes.empty()) return d;
    d.maximum = 0;
    double total = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int va = a.bytes[((y + ay) * a.width + x + ax) * 3 + c];
                int vb = b.bytes[(y * b.width + x) * 3 + c];
                int diff = std::abs(va - vb);
                d.maximum = std::max(d.maximum, diff);
                total += diff;
            }
    d.mean = total / (static_cast<double>(b.width) * b.height * 3);
    return d;
}

// Where b's top-left corner lies in a: the offset, within a small range, at which a patch of b
// matches exactly. The window may be placed a few pixels off the origin.
std::pair<int, int> FindOffset(const Rgb& a, const Rgb& b, int range)
{
    for (int ay = 0; ay <= range; ++ay)
        for (int ax = 0; ax <= range; ++ax) {
            if (b.width + ax > a.width || b.height + ay > a.height) continue;
            bool match = true;
            for (int y = 0; y < 32 && match; ++y)
                for (int x = 0; x < 256 && match; ++x)
                    for (int c = 0; c < 3 && match; ++c)
                        match = a.bytes[((y + ay) * a.width + x + ax) * 3 + c] ==
                                b.bytes[(y * b.width + x) * 3 + c];
            if (match) return {ax, ay};
        }
    return {0, 0};
}

// The host server on a file screen. Its port comes from the kernel's free ports, which lie
// above 5900, so viewers that take a display number can address it as port - 5900.
class ServerUnderTest {
public:
    explicit ServerUnderTest(const std::string& screen)
        : inputLog(home.Path() + "/input.log"),
          server("file:" + ScreenPath(screen) + ":1024x768x32",
                 {{"VTS_HOME", home.Path()},
                  {"VTS_INPUT_LOG", inputLog},
                  {"VTS_LOG", home.Path() + "/server.log"}})
    {
        ready = server.Start({"-v"});
    }
    int Port() const { return server.Port(); }
    bool Ready() const { return ready; }
    std::string InputLog() const
    {
        std::ifstream f(inputLog);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    const TempDir& Home() const { return home; }

private:
    TempDir home;
    std::string inputLog;
    ServerProcess server;
    bool ready = false;
};

struct ProbeCase {
    const char* screen;
    int bpp;
    const char* encodings;
    int tolerance;  // what the viewer's colour depth can hold
};

// Keeps CTest's names readable instead of a byte dump of the case.
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.screen << " at " << c.bpp << " bits, " << c.encodings;
}

class LibVncClientInterop : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(LibVncClientInterop, ViewerSeesTheScreen)
{
    const ProbeCase& c = GetParam();
    ServerUnderTest server(c.screen);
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
                      ProbeCase{"hmi", 8, "hextile", 73}, ProbeCase{"photo", 8, "hextile", 73}),
    [](const auto& info) {
        return std::string(info.param.screen) + "_" + std::to_string(info.param.bpp) + "_" +
               info.param.encodings;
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
    // Larger than the remote screen: the viewer shrinks a window that would fill the display.
    // Xvfb picks a free display itself and names it, on a line of its own among its other
    // messages, once it accepts clients.
    Process xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    int display = -1;
    for (int i = 0; i < 200 && display < 0; ++i) {
        std::this_thread::sleep_for(50ms);
        std::istringstream lines(xvfb.Output());
        for (std::string line; display < 0 && std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                display = std::stoi(line);
    }
    ASSERT_GE(display, 0) << xvfb.Output();
    std::map<std::string, std::string> env{{"DISPLAY", ":" + std::to_string(display)},
                                           {"HOME", server.Home().Path()}};
    // Without a window manager the window sits undecorated near the origin.
    Process viewer({"vncviewer", "-geometry", "1024x768+0+0", "-AutoSelect=0",
                    "-PreferredEncoding=hextile", "-FullColor", "-Shared",
                    "127.0.0.1::" + std::to_string(server.Port())},
                   env);
    std::string ppm = server.Home().Path() + "/shot.ppm";
    Difference d;
    Rgb want = LoadScreen("hmi");
    // The viewer needs a moment to connect and draw, and shows a hint over the picture for a
    // few seconds: retry the screenshot for a while.
    for (int attempt = 0; attempt < 40 && d.maximum != 0; ++attempt) {
        std::this_thread::sleep_for(500ms);
        if (RunProcess({"import", "-window", "root", "-depth", "8", ppm}, env).exitCode != 0) continue;
        Rgb shot = LoadPpm(ppm);
        if (shot.bytes.empty()) continue;
        auto [ax, ay] = FindOffset(shot, want, 48);
        d = Compare(shot, want, ax, ay);
    }
    EXPECT_EQ(d.maximum, 0) << "mean " << d.mean << "\n" << viewer.Output();
    viewer.Signal(SIGTERM);
    xvfb.Signal(SIGTERM);
    xvfb.Wait(5s);
}

}  // namespace
