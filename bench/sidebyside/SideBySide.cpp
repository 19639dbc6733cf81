// Side by side: this server (vtswce) and x11vnc serving the same 1024x768x32 file screen,
// driven by the same measuring viewers (Hextile, 32 bits per pixel, depth 24). For each
// scenario and server: latency from a change written to the file until a viewer's picture
// shows it (median, p95), changes delivered, the server's CPU per update and per minute, bytes
// per update, the server's memory (resident set at the end of the run, viewers connected)
// and, for this server, the pixels it read from the display per second.
//
//   typing   the typing frames 0 to 4 and back, one step every 200 ms (5 Hz)
//   jump     the typing frames 0 to 4 and then straight back to 0 (the largest step), 5 Hz
//   quiet    the typing steps, each after a quiet second (one every 1.2 s)
//   whole    the whole screen changes every 500 ms (two captured screens in turn)
//   idle     nothing changes
//   pointer  typing, while the first viewer sends pointer events at 20 Hz
//
// typing, jump and quiet run with each of the viewer counts asked for; the others with one.
// --sizes adds runs of every scenario asked for, with one viewer, on screens of other sizes
// (each captured picture repeated or cut to the size), each size with its own pair of servers. Every loop is bounded by the run's length; viewers and the servers
// are on the loopback only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerUnderTest.h"
#include "OptionList.h"
#include "RunFigures.h"
#include "TypingFrames.h"
#include "WireProbe.h"
#include "X11vncPeer.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/TestFormats.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RfbTestClient;
using wirebench::ChangedBand;
using wirebench::Figure;
using wirebench::Percentile;
using wirebench::ScreenBytes;
using wirebench::ScreenHeight;
using wirebench::ScreenWidth;
using wirebench::Seconds;
using wirebench::Split;
using wirebench::TypingStep;

const char* const Usage =
    "usage: vts_sidebyside_bench --vtswce PATH [options]\n"
    "  --seconds S        length of each run (default 20)\n"
    "  --scenarios LIST   of typing,jump,quiet,whole,idle,pointer (default all)\n"
    "  --viewers LIST     viewer counts for typing, jump and quiet (default 1,4,16)\n"
    "  --sizes LIST       WxH screens for extra one-viewer runs (default none), e.g. 800x480,1920x1080\n"
    "  --servers LIST     of vts,x11vnc (default both)\n"
    "  --screens DIR      where the unpacked test screens are\n"
    "  --wrap 'CMD ...'   start this server under a command (a profiler)\n";

// The 1024 x 768 picture repeated (or cut) to w x h.
std::vector<uint8_t> Resized(const std::vector<uint8_t>& image, int w, int h)
{
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::memcpy(&out[(size_t(y) * w + x) * 4],
                        &image[(size_t(y % ScreenHeight) * ScreenWidth + (x % ScreenWidth)) * 4], 4);
        }
    }
    return out;
}

// Bands of rows that differ between a and b (w x h), each with the columns that differ in it.
std::vector<ChangedBand> Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                    int w, int h)
{
    std::vector<ChangedBand> bands;
    const size_t rowBytes = size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a.data() + y * rowBytes;
        const uint8_t* rb = b.data() + y * rowBytes;
        int left = w, right = 0;
        if (std::memcmp(ra, rb, rowBytes) != 0) {
            for (int x = 0; x < w; ++x) {
                if (std::memcmp(ra + x * 4, rb + x * 4, 4) != 0) {
                    left = std::min(left, x);
                    right = x + 1;
                }
            }
        }
        if (right == 0) {
            continue;
        }
        if (!bands.empty() && bands.back().bottom == y) {
            bands.back().left = std::min(bands.back().left, left);
            bands.back().right = std::max(bands.back().right, right);
            bands.back().bottom = y + 1;
        } else {
            bands.push_back(ChangedBand{left, y, right, y + 1});
        }
    }
    return bands;
}

// One screen size's pictures: the typing frames and the two whole screens at that size, and
// the typing steps between the frames as they show there.
struct SizedScreen {
    int width = ScreenWidth;
    int height = ScreenHeight;
    std::vector<std::vector<uint8_t>> typing;
    std::vector<TypingStep> steps;
    std::vector<TypingStep> jumpSteps;
    std::vector<uint8_t> wholeA;
    std::vector<uint8_t> wholeB;

    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
    size_t RowBytes() const { return size_t(width) * 4; }

    void Make(const wirebench::TypingFrames& frames, const std::vector<uint8_t>& desktop,
              const std::vector<uint8_t>& hmi, int w, int h)
    {
        width = w;
        height = h;
        typing.clear();
        for (int i = 0; i < 5; ++i) {
            typing.push_back(Resized(frames.Frame(i), w, h));
        }
        auto sized = [&](const std::vector<TypingStep>& from, std::vector<TypingStep>* to) {
            to->clear();
            for (const TypingStep& s : from) {
                to->push_back(TypingStep{s.from, s.to, Difference(typing[size_t(s.from)], typing[size_t(s.to)], w, h)});
            }
        };
        sized(frames.Steps(), &steps);
        sized(frames.JumpSteps(), &jumpSteps);
        wholeA = Resized(desktop, w, h);
        wholeB = Resized(hmi, w, h);
    }
};

// The file behind the servers' file: screen, rewritten in place.
class SizedFile {
public:
    bool Create(const std::string& path, const std::vector<uint8_t>& image, size_t rowBytes)
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
            if (!out) {
                return false;
            }
        }
        this->rowBytes = rowBytes;
        file.open(path, std::ios::binary | std::ios::in | std::ios::out);
        return file.is_open();
    }

    void WriteWhole(const std::vector<uint8_t>& image)
    {
        file.seekp(0);
        file.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        file.flush();
    }

    // The rows of bands, taken from image; flushed before the change counts as written.
    void WriteRows(const std::vector<uint8_t>& image, const std::vector<ChangedBand>& bands)
    {
        for (const ChangedBand& band : bands) {
            const size_t offset = size_t(band.top) * rowBytes;
            file.seekp(std::streamoff(offset));
            file.write(reinterpret_cast<const char*>(image.data() + offset),
                       std::streamsize(size_t(band.bottom - band.top) * rowBytes));
        }
        file.flush();
    }

private:
    std::fstream file;
    size_t rowBytes = 0;
};

// The change last written to the file, and every earlier one's write time.
struct Changes {
    int width = ScreenWidth;
    int height = ScreenHeight;
    std::mutex mutex;
    int index = -1;
    const std::vector<uint8_t>* image = nullptr;
    std::vector<ChangedBand> bands;  // empty: the whole screen
    std::vector<Clock::time_point> written;
};

// The viewer's picture (32 bits, B, G, R, unused; w x h) shows image over bands.
bool Shows(const RfbTestClient& client, const std::vector<uint8_t>& image,
           const std::vector<ChangedBand>& bands, int w, int h)
{
    const size_t rowBytes = size_t(w) * 4;
    if (client.frame.size() != rowBytes * size_t(h)) {
        return false;
    }
    std::vector<ChangedBand> whole{{0, 0, w, h}};
    for (const ChangedBand& b : bands.empty() ? whole : bands) {
        for (int y = b.top; y < b.bottom; ++y) {
            const uint8_t* got = client.frame.data() + size_t(y) * rowBytes;
            const uint8_t* want = image.data() + size_t(y) * rowBytes;
            for (int x = b.left; x < b.right; ++x) {
                if (std::memcmp(got + x * 4, want + x * 4, 3) != 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

struct ViewerResult {
    std::vector<double> latencyMs;
    int updates = 0;
    int delivered = 0;
    bool connected = false;
    bool exact = false;
    uint64_t bytes = 0;
};

class Viewer {
public:
    Viewer(int port, Changes* changes) : port(port), changes(changes) {}

    bool Connect()
    {
        if (!client.Connect(port) || !client.Handshake()) {
            return false;
        }
        if (!client.SendSetPixelFormat(testsupport::Rgb888(0)) || !client.SendSetEncodings({5}) ||
            !client.SendFullUpdateRequest(false) || !client.ReadUpdate(10000)) {
            return false;
        }
        result.connected = true;
        return true;
    }

    // The benchmark's own end of the connection, for the byte count.
    RfbTestClient& Client() { return client; }

    void Run(const std::atomic<bool>* stop)
    {
        int recorded = -1;
        while (!stop->load()) {
            if (!client.SendFullUpdateRequest(true)) {
                return;
            }
            RfbTestClient::Message m = RfbTestClient::Message::TimedOut;
            while (!stop->load() && m == RfbTestClient::Message::TimedOut) {
                m = client.ReadMessage(50);
            }
            if (m == RfbTestClient::Message::TimedOut) {
                return;
            }
            if (m != RfbTestClient::Message::FramebufferUpdate) {
                return;
            }
            const Clock::time_point now = Clock::now();
            ++result.updates;
            std::lock_guard<std::mutex> hold(changes->mutex);
            if (changes->index > recorded && changes->image != nullptr &&
                Shows(client, *changes->image, changes->bands, changes->width, changes->height)) {
                // Every change up to this one has reached the viewer by now.
                for (int i = recorded + 1; i <= changes->index; ++i) {
                    result.latencyMs.push_back(
                        std::chrono::duration<double, std::milli>(now - changes->written[size_t(i)]).count());
                    ++result.delivered;
                }
                recorded = changes->index;
            }
        }
    }

    // After the run: asks until the picture equals the last written screen (up to 3 s).
    void CheckExact(const std::vector<uint8_t>& image)
    {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(3);
        while (Clock::now() < end) {
            if (Shows(client, image, {}, changes->width, changes->height)) {
                result.exact = true;
                return;
            }
            if (!client.SendFullUpdateRequest(true)) {
                return;
            }
            client.ReadUpdate(500);
        }
    }

    ViewerResult result;

private:
    int port;
    Changes* changes;
    RfbTestClient client;
};

struct Server {
    std::string name;
    int port = 0;
    int pid = 0;
    std::string logPath;  // this server's log, for the pixels it read
};

// This server's log line "screen looks L, pixels read P": the last P written so far.
bool LastPixelsRead(const std::string& logPath, uint32_t* pixels)
{
    std::ifstream in(logPath);
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        unsigned looks = 0;
        unsigned read = 0;
        if (std::sscanf(line.c_str(), "screen looks %u, pixels read %u", &looks, &read) == 2) {
            *pixels = read;
            found = true;
        }
    }
    return found;
}

// The process's resident set in MB; -1 when unknown.
double ResidentMb(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        unsigned long kb = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %lu kB", &kb) == 1) {
            return double(kb) / 1024.0;
        }
    }
    return -1;
}

struct Row {
    std::string scenario;
    std::string server;
    int viewers = 0;
    double median = -1;
    double p95 = -1;
    int delivered = 0;
    int changes = 0;
    int updates = 0;
    double cpuPerUpdateMs = -1;
    double cpuPerMinute = -1;
    double bytesPerUpdate = -1;
    double pixelsPerSecond = -1;
    double residentMb = -1;
    std::string size = "1024x768";
    bool exact = true;
};

Row RunScenario(const Server& server, const std::string& scenario, int viewerCount,
                double seconds, SizedFile* file, const SizedScreen& screen)
{
    Row row;
    row.scenario = scenario;
    row.server = server.name;
    row.viewers = viewerCount;
    row.size = screen.Name();

    // Start from the first typing frame everywhere.
    file->WriteWhole(screen.typing[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    Changes changes;
    changes.width = screen.width;
    changes.height = screen.height;
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (int i = 0; i < viewerCount; ++i) {
        viewers.push_back(std::make_unique<Viewer>(server.port, &changes));
        if (!viewers.back()->Connect()) {
            std::fprintf(stderr, "%s: viewer %d could not connect\n", server.name.c_str(), i);
            row.exact = false;
            return row;
        }
    }
    wirebench::ReceiveCounter counter;
    const bool counting = viewerCount == 1 && counter.Find(server.port);

    // Long enough for this server to log its totals once with the viewers connected.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (auto& v : viewers) {
        threads.emplace_back([&v, &stop] { v->Run(&stop); });
    }
    std::thread pointer;
    if (scenario == "pointer") {
        pointer = std::thread([&] {
            int i = 0;
            while (!stop.load()) {
                viewers[0]->Client().SendPointerEvent(0, 200 + (i++ % 400), 300);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    double cpu0 = 0;
    wirebench::ProcessCpuSeconds(server.pid, &cpu0);
    const uint64_t bytes0 = counting ? counter.Bytes() : 0;
    uint32_t pixels0 = 0;
    const bool pixelsKnown = !server.logPath.empty() && LastPixelsRead(server.logPath, &pixels0);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds));

    const bool quiet = scenario == "quiet";
    const bool typing = scenario == "typing" || scenario == "pointer" || scenario == "jump" || quiet;
    const bool whole = scenario == "whole";
    const std::vector<TypingStep>& typingSteps = scenario == "jump" ? screen.jumpSteps : screen.steps;
    const auto period = std::chrono::milliseconds(quiet ? 1200 : typing ? 200 : 500);
    const std::vector<uint8_t>* last = &screen.typing[0];
    size_t step = 0;
    Clock::time_point next = start + period;
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min(next, end));
        if (Clock::now() >= end) {
            break;
        }
        next += period;
        if (typing) {
            const TypingStep& s = typingSteps[step++ % typingSteps.size()];
            file->WriteRows(screen.typing[size_t(s.to)], s.bands);
            std::lock_guard<std::mutex> hold(changes.mutex);
            changes.written.push_back(Clock::now());
            ++changes.index;
            changes.image = &screen.typing[size_t(s.to)];
            changes.bands = s.bands;
            last = changes.image;
        } else if (whole) {
            const std::vector<uint8_t>& image = (step++ % 2 == 0) ? screen.wholeB : screen.wholeA;
            file->WriteWhole(image);
            std::lock_guard<std::mutex> hold(changes.mutex);
            changes.written.push_back(Clock::now());
            ++changes.index;
            changes.image = &image;
            changes.bands.clear();
            last = &image;
        }
    }
    const double elapsed = Seconds(Clock::now() - start);
    row.residentMb = ResidentMb(server.pid);
    double cpu1 = 0;
    const bool cpuKnown = wirebench::ProcessCpuSeconds(server.pid, &cpu1);
    const uint64_t bytes1 = counting ? counter.Bytes() : 0;
    uint32_t pixels1 = 0;
    if (pixelsKnown) {
        // The server logs its totals every second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        LastPixelsRead(server.logPath, &pixels1);
    }
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    if (pointer.joinable()) {
        pointer.join();
    }

    std::vector<double> latencies;
    for (auto& v : viewers) {
        v->CheckExact(*last);
        latencies.insert(latencies.end(), v->result.latencyMs.begin(), v->result.latencyMs.end());
        row.updates += v->result.updates;
        row.delivered += v->result.delivered;
        row.exact = row.exact && v->result.exact;
    }
    row.changes = (changes.index + 1) * viewerCount;
    row.median = Percentile(latencies, 0.5);
    row.p95 = Percentile(latencies, 0.95);
    if (cpuKnown) {
        row.cpuPerMinute = (cpu1 - cpu0) * 60.0 / elapsed;
        if (row.updates > 0) {
            row.cpuPerUpdateMs = (cpu1 - cpu0) * 1000.0 / row.updates;
        }
    }
    if (counting && row.updates > 0) {
        row.bytesPerUpdate = double(bytes1 - bytes0) / row.updates;
    }
    if (pixelsKnown) {
        row.pixelsPerSecond = double(uint32_t(pixels1 - pixels0)) / (elapsed + 1.1);
    }
    return row;
}

// This server and x11vnc on the file at path, a screen of w x h x 32.
struct ServerPair {
    wirebench::ServerUnderTest vts;
    std::unique_ptr<testsupport::Process> x11vnc;
    Server ours;
    Server theirs;

    bool Start(const std::string& vtswce, const std::vector<std::string>& wrap,
               const std::vector<std::string>& servers, const std::string& path, int w, int h,
               const std::string& logPath)
    {
        const std::string geometry = std::to_string(w) + "x" + std::to_string(h) + "x32";
        std::string error;
        ours = Server{"vts", 0, 0, logPath};
        theirs = Server{"x11vnc", 0, 0, ""};
        if (std::find(servers.begin(), servers.end(), "vts") != servers.end()) {
            // This server logs its looks at level 9 into a file of its own.
            setenv("VTS_LOG", logPath.c_str(), 1);
            setenv("VTS_LOG_LEVEL", "9", 1);
            const bool started = vts.Start(vtswce, wrap, "file:" + path + ":" + geometry, &error, {"-m=100"});
            unsetenv("VTS_LOG");
            unsetenv("VTS_LOG_LEVEL");
            if (!started) {
                std::fprintf(stderr, "vtswce: %s\n", error.c_str());
                return false;
            }
            ours.port = vts.ViewerPort();
            ours.pid = vts.Pid();
        }
        if (std::find(servers.begin(), servers.end(), "x11vnc") != servers.end()) {
            x11vnc = wirebench::StartX11vnc(path, geometry, &theirs.port, &error);
            if (!x11vnc) {
                std::fprintf(stderr, "x11vnc did not start: %s\n", error.c_str());
                return false;
            }
            theirs.pid = x11vnc->Pid();
        }
        return true;
    }
};

std::string Ratio(double ours, double theirs)
{
    if (ours < 0 || theirs <= 0) {
        return "n/a";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours / theirs);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vtswce;
    double seconds = 20;
    std::vector<std::string> scenarios{"typing", "jump", "quiet", "whole", "idle", "pointer"};
    std::vector<int> viewerCounts{1, 4, 16};
    std::vector<std::string> servers{"vts", "x11vnc"};
    std::string screensDir = VTS_SCREENS_DIR;
    std::vector<std::string> wrap;
    std::vector<std::string> sizes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--vtswce" && more) {
            vtswce = argv[++i];
        } else if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--scenarios" && more) {
            scenarios = Split(argv[++i]);
        } else if (a == "--viewers" && more) {
            viewerCounts.clear();
            for (const std::string& n : Split(argv[++i])) {
                viewerCounts.push_back(std::atoi(n.c_str()));
            }
        } else if (a == "--sizes" && more) {
            sizes = Split(argv[++i]);
        } else if (a == "--servers" && more) {
            servers = Split(argv[++i]);
        } else if (a == "--screens" && more) {
            screensDir = argv[++i];
        } else if (a == "--wrap" && more) {
            std::stringstream words(argv[++i]);
            std::string word;
            while (words >> word) {
                wrap.push_back(word);
            }
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (vtswce.empty() || seconds <= 0 || seconds > 600) {
        std::fputs(Usage, stderr);
        return 2;
    }

    wirebench::TypingFrames frames;
    std::string error;
    if (!frames.Load(screensDir, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> wholeA = wirebench::LoadScreenImage(screensDir, "desktop");
    const std::vector<uint8_t> wholeB = wirebench::LoadScreenImage(screensDir, "hmi");
    if (wholeA.size() != ScreenBytes || wholeB.size() != ScreenBytes) {
        std::fprintf(stderr, "screens missing in %s\n", screensDir.c_str());
        return 1;
    }

    // The captured size first, with every viewer count; then each size asked for, one viewer.
    std::vector<std::pair<int, int>> screenSizes{{ScreenWidth, ScreenHeight}};
    for (const std::string& size : sizes) {
        int w = 0;
        int h = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 64 || w > 4096 || h > 4096) {
            std::fprintf(stderr, "size %s not understood\n", size.c_str());
            return 2;
        }
        screenSizes.push_back({w, h});
    }

    testsupport::TempDir dir;
    std::vector<Row> rows;
    for (size_t at = 0; at < screenSizes.size(); ++at) {
        SizedScreen screen;
        screen.Make(frames, wholeA, wholeB, screenSizes[at].first, screenSizes[at].second);
        const std::string name = at == 0 ? "" : "-" + screen.Name();
        const std::string path = dir.Path() + "/screen" + name + ".xrgb";
        SizedFile file;
        if (!file.Create(path, screen.typing[0], screen.RowBytes())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        ServerPair pair;
        if (!pair.Start(vtswce, wrap, servers, path, screen.width, screen.height,
                        dir.Path() + "/vtswce" + name + ".log")) {
            return 1;
        }
        for (const std::string& scenario : scenarios) {
            const bool counted = scenario == "typing" || scenario == "jump" || scenario == "quiet";
            const std::vector<int> counts = counted && at == 0 ? viewerCounts : std::vector<int>{1};
            for (int n : counts) {
                for (const Server* s : {&pair.ours, &pair.theirs}) {
                    if (s->port == 0) {
                        continue;
                    }
                    std::fprintf(stderr, "%s at %s, %d viewer(s), %s ...\n", scenario.c_str(),
                                 screen.Name().c_str(), n, s->name.c_str());
                    rows.push_back(RunScenario(*s, scenario, n, seconds, &file, screen));
                }
            }
        }
    }

    std::printf("| scenario | screen | viewers | server | latency median / p95 ms | changes delivered | "
                "updates | CPU ms per update | CPU s per minute | bytes per update | "
                "pixels read per s | memory MB | exact |\n");
    std::printf("|---|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Row& r : rows) {
        std::printf("| %s | %s | %d | %s | %s / %s | %d of %d | %d | %s | %s | %s | %s | %s | %s |\n",
                    r.scenario.c_str(), r.size.c_str(), r.viewers, r.server.c_str(),
                    Figure(r.median, "%.0f").c_str(), Figure(r.p95, "%.0f").c_str(), r.delivered,
                    r.changes, r.updates, Figure(r.cpuPerUpdateMs, "%.2f").c_str(),
                    Figure(r.cpuPerMinute, "%.3f").c_str(), Figure(r.bytesPerUpdate, "%.0f").c_str(),
                    Figure(r.pixelsPerSecond, "%.3g").c_str(), Figure(r.residentMb, "%.1f").c_str(),
                    r.exact ? "yes" : "NO");
    }
    // Ratios, this server over x11vnc, for the rows both ran.
    std::printf("\n| scenario | screen | viewers | latency median | latency p95 | CPU per update | "
                "CPU per minute | bytes per update | memory |\n"
                "|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const Row& a = rows[i];
        const Row& b = rows[i + 1];
        if (a.server != "vts" || b.server != "x11vnc" || a.scenario != b.scenario ||
            a.viewers != b.viewers || a.size != b.size) {
            continue;
        }
        std::printf("| %s | %s | %d | %s | %s | %s | %s | %s | %s |\n", a.scenario.c_str(),
                    a.size.c_str(), a.viewers, Ratio(a.median, b.median).c_str(),
                    Ratio(a.p95, b.p95).c_str(), Ratio(a.cpuPerUpdateMs, b.cpuPerUpdateMs).c_str(),
                    Ratio(a.cpuPerMinute, b.cpuPerMinute).c_str(),
                    Ratio(a.bytesPerUpdate, b.bytesPerUpdate).c_str(),
                    Ratio(a.residentMb, b.residentMb).c_str());
    }
    return 0;
}
