#include "ViewerScreens.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace testsupport {

using namespace std::chrono_literals;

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

Difference Compare(const Rgb& a, const Rgb& b, int ax, int ay)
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

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

namespace {

bool CopyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return in.good() && out.good();
}

}  // namespace

ProcessResult ServerUnderTest::Ctl(const std::vector<std::string>& args,
                                   const std::string& input) const
{
    return server.Ctl(args, input);
}

bool ServerUnderTest::SetPassword(const std::string& password) const
{
    return server.Ctl({"password"}, password + "\n" + password + "\n").exitCode == 0;
}

ServerUnderTest::ServerUnderTest(const std::string& screen, const std::vector<std::string>& args)
    : inputLog(home.Path() + "/input.log"),
      clipboard(home.Path() + "/clipboard.txt"),
      screenFile(home.Path() + "/screen.xrgb"),
      copied(CopyFile(ScreenPath(screen), screenFile)),
      server("file:" + screenFile + ":1024x768x32",
             {{"VTS_HOME", home.Path()},
              {"VTS_INPUT_LOG", inputLog},
              {"VTS_CLIPBOARD", clipboard},
              {"VTS_LOG", home.Path() + "/server.log"}})
{
    ready = copied && server.Start(args);
}

bool ServerUnderTest::Show(const std::string& screen) const
{
    const std::string next = screenFile + ".new";
    return CopyFile(ScreenPath(screen), next) && std::rename(next.c_str(), screenFile.c_str()) == 0;
}

std::string ServerUnderTest::InputLog() const
{
    return ReadFile(inputLog);
}

std::string ServerUnderTest::Log() const
{
    return ReadFile(home.Path() + "/server.log");
}

std::string ServerUnderTest::Clipboard() const
{
    return ReadFile(clipboard);
}

void ServerUnderTest::WriteClipboard(const std::string& utf8) const
{
    std::ofstream(clipboard + ".new", std::ios::binary) << utf8;
    std::rename((clipboard + ".new").c_str(), clipboard.c_str());
}

VirtualDisplay::VirtualDisplay()
{
    // Larger than the remote screen: a viewer shrinks a window that would fill the display.
    // Xvfb picks a free display itself and names it, on a line of its own among its other
    // messages, once it accepts clients.
    xvfb = std::make_unique<Process>(std::vector<std::string>{
        "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    for (int i = 0; i < 200 && display < 0; ++i) {
        std::this_thread::sleep_for(50ms);
        std::istringstream lines(xvfb->Output());
        for (std::string line; display < 0 && std::getline(lines, line);)
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                display = std::stoi(line);
    }
}

VirtualDisplay::~VirtualDisplay()
{
    xvfb->Signal(SIGTERM);
    xvfb->Wait(5s);
}

std::map<std::string, std::string> VirtualDisplay::Environment(const std::string& home) const
{
    return {{"DISPLAY", ":" + std::to_string(display)}, {"HOME", home}};
}

// Where b's top-left corner lies in a, within range: where a 64 x 64 patch of b from its
// middle differs least on average.
static std::pair<int, int> FindClosestOffset(const Rgb& a, const Rgb& b, int range)
{
    Rgb patch;
    patch.width = patch.height = 64;
    const int px = b.width / 2, py = b.height / 2;
    for (int y = 0; y < patch.height; ++y)
        for (int x = 0; x < patch.width; ++x)
            for (int c = 0; c < 3; ++c)
                patch.bytes.push_back(b.bytes[((y + py) * b.width + x + px) * 3 + c]);
    std::pair<int, int> best{0, 0};
    double bestMean = 1e9;
    for (int ay = 0; ay <= range; ++ay)
        for (int ax = 0; ax <= range; ++ax) {
            const Difference d = Compare(a, patch, ax + px, ay + py);
            if (d.mean < bestMean) {
                bestMean = d.mean;
                best = {ax, ay};
            }
        }
    return best;
}

Difference VirtualDisplay::WaitForPicture(const Rgb& want, const std::string& scratchPpm,
                                          int attempts, int tolerance) const
{
    // Viewers need a moment to connect and draw, and some show a hint over the picture for a
    // few seconds.
    Difference d;
    const auto env = Environment("/tmp");
    for (int attempt = 0; attempt < attempts && d.maximum > tolerance; ++attempt) {
        std::this_thread::sleep_for(500ms);
        if (RunProcess({"import", "-window", "root", "-depth", "8", scratchPpm}, env).exitCode != 0)
            continue;
        Rgb shot = LoadPpm(scratchPpm);
        if (shot.bytes.empty()) continue;
        auto [ax, ay] = tolerance == 0 ? FindOffset(shot, want, 48) : FindClosestOffset(shot, want, 48);
        d = Compare(shot, want, ax, ay);
    }
    return d;
}

}  // namespace testsupport
