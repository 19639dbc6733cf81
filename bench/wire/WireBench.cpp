// The wire benchmark: a viewer that measures a running vtswce over TCP. For each scenario,
// encoding and viewer format it opens a fresh connection and counts updates per second, bytes
// and rectangles per update and, when the server's process is known, the server's CPU time per
// update, which is the figure that matters on the device's slow CPU.
//
//   full      repeated non-incremental whole-screen requests (the worst case)
//   typing    incremental requests while the file screen steps through the typing frames
//   reported  as typing, with each change reported through vtsctl rect (reported mode)
//   idle      an incremental request on an unchanging screen: nothing may be sent
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OptionList.h"
#include "ServerUnderTest.h"
#include "TypingFrames.h"
#include "WireProbe.h"
#include "support/RfbTestClient.h"

namespace wirebench {

namespace {

using testsupport::RfbTestClient;

const char* const Usage =
    "usage: vts_wire_bench (--start PATH_TO_VTSWCE | --connect [HOST:]PORT) [options]\n"
    "  --start PATH        start the server (-v) on a private port, home folder and a\n"
    "                      file:...:1024x768x32 screen this program rewrites\n"
    "  --wrap 'CMD ...'    start it under a command, e.g. 'valgrind --tool=callgrind'\n"
    "  --screen VALUE      VTS_SCREEN for --start instead of the file screen (no typing)\n"
    "  --connect H:P       a running server; another host is reached through a local relay\n"
    "  --pid N             the running server's process, for CPU figures\n"
    "  --screen-file PATH  its file screen (1024x768x32), rewritten for typing\n"
    "  --home DIR          its VTS_HOME, for vtsctl (reported)\n"
    "  --vtsctl PATH       vtsctl (default: beside the started server)\n"
    "  --password TEXT     for a server with a stored password\n"
    "  --scenarios LIST    of full,typing,reported,idle (default: all that can run)\n"
    "  --encodings LIST    of raw,hextile,zrle (default all three); the viewer asks for\n"
    "                      exactly one\n"
    "  --formats LIST      viewer formats, of 32 (depth 24, as viewers ask), 16 (5-6-5) and\n"
    "                      native (the server's own, never set); default 32,16\n"
    "  --image NAME        screen shown for full and idle: typing-0 (default), desktop,\n"
    "                      hmi, photo, terminal\n"
    "  --updates N         updates measured per full run (default 100); typing runs take\n"
    "                      4 N, reported runs N\n"
    "  --idle-seconds S    length of an idle run (default 5)\n"
    "  --repeat R          run each measurement R times, show the median (default 1)\n"
    "  --lag-ms N          for a server that finds changes by polling on its own (x11vnc):\n"
    "                      a typing update that has not come within N ms is counted as\n"
    "                      missed, not as a failure (its change comes with a later one);\n"
    "                      figures are then per typing step\n"
    "  --screens DIR       where the unpacked test screens are\n";

struct Config {
    std::string start;
    std::vector<std::string> wrap;
    std::string screenSetting;
    std::string host = "127.0.0.1";
    int port = 0;
    int pid = 0;
    std::string screenFile;
    std::string home;
    std::string vtsctl;
    std::string password;
    std::vector<std::string> scenarios;
    std::vector<std::string> encodings{"raw", "hextile", "zrle"};
    std::vector<std::string> formats{"32", "16"};
    std::string image = "typing-0";
    int updates = 100;
    double idleSeconds = 5;
    int repeat = 1;
    int lagMs = 0;
    std::string screensDir = VTS_SCREENS_DIR;
};

struct Row {
    std::string scenario, encoding;
    std::string viewer;
    int updates = 0;
    double seconds = 0;        // request to update received, summed
    uint64_t bytes = 0;
    long long rects = 0;
    double serverCpu = NAN;    // over the whole run
    double viewerCpu = 0;      // over the timed parts
    int missed = 0;            // typing steps without an update of their own (--lag-ms)
    long long wrongPixels = -1;  // after a lagging typing run: pixels the viewer shows wrong
    std::string failure;
};

bool ParseArguments(int argc, char** argv, Config* config)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--start") {
            config->start = value;
        } else if (option == "--wrap") {
            config->wrap = Split(value, ' ');
        } else if (option == "--screen") {
            config->screenSetting = value;
        } else if (option == "--connect") {
            const size_t colon = value.rfind(':');
            if (colon != std::string::npos) {
                config->host = value.substr(0, colon);
            }
            config->port = std::atoi(value.c_str() + (colon == std::string::npos ? 0 : colon + 1));
        } else if (option == "--pid") {
            config->pid = std::atoi(value.c_str());
        } else if (option == "--screen-file") {
            config->screenFile = value;
        } else if (option == "--home") {
            config->home = value;
        } else if (option == "--vtsctl") {
            config->vtsctl = value;
        } else if (option == "--password") {
            config->password = value;
        } else if (option == "--scenarios") {
            config->scenarios = Split(value, ',');
        } else if (option == "--encodings") {
            config->encodings = Split(value, ',');
        } else if (option == "--formats") {
            config->formats = Split(value, ',');
        } else if (option == "--image") {
            config->image = value;
        } else if (option == "--updates") {
            config->updates = std::atoi(value.c_str());
        } else if (option == "--idle-seconds") {
            config->idleSeconds = std::atof(value.c_str());
        } else if (option == "--repeat") {
            config->repeat = std::atoi(value.c_str());
        } else if (option == "--lag-ms") {
            config->lagMs = std::atoi(value.c_str());
        } else if (option == "--screens") {
            config->screensDir = value;
        } else {
            return false;
        }
    }
    if (config->start.empty() == (config->port == 0) || config->updates <= 0 ||
        config->idleSeconds <= 0 || config->repeat <= 0) {
        return false;
    }
    for (const std::string& e : config->encodings) {
        if (e != "raw" && e != "hextile" && e != "zrle") {
            return false;
        }
    }
    for (const std::string& f : config->formats) {
        if (f != "32" && f != "16" && f != "native") {
            return false;
        }
    }
    for (const std::string& s : config->scenarios) {
        if (s != "full" && s != "typing" && s != "reported" && s != "idle") {
            return false;
        }
    }
    return true;
}

// 32: what viewers ask of a 24-bit screen (depth 24, which the server translates even where
// its own layout is the same); 16: the common 5-6-5.
PixelFormat ViewerFormat(const std::string& name)
{
    return name == "32" ? testsupport::TrueColourFormat(32, 24, false, 255, 255, 255, 16, 8, 0)
                        : testsupport::TrueColourFormat(16, 16, false, 31, 63, 31, 11, 5, 0);
}

int32_t EncodingNumber(const std::string& name)
{
    return name == "hextile" ? 5 : name == "zrle" ? 16 : 0;
}

// Generous: a server under valgrind takes seconds for a whole screen.
const int UpdateTimeoutMs = 60000;

// The benchmark's side of one measured run: a fresh viewer connection with the run's format
// and encoding, its first whole-screen update already read.
class Viewer {
public:
    bool Open(const ServerUnderTest& server, const Config& config, const Row& row,
              std::string* error)
    {
        if (!client.Connect(server.ViewerPort()) || !client.Handshake(config.password)) {
            *error = "no connection or handshake";
            return false;
        }
        if ((row.viewer != "native" && !client.SendSetPixelFormat(ViewerFormat(row.viewer))) ||
            !client.SendSetEncodings({EncodingNumber(row.encoding)}) ||
            !client.SendFullUpdateRequest(false) || !client.ReadUpdate(UpdateTimeoutMs)) {
            *error = "no first update " + client.decodeError;
            return false;
        }
        if (!counter.Find(server.ViewerPort())) {
            *error = "cannot find the viewer's socket";
            return false;
        }
        return true;
    }

    // One request answered; its time and the viewer's CPU time are added to row. With lagMs,
    // an update that does not come within that time is counted as missed.
    bool Update(bool incremental, Row* row, int lagMs = 0)
    {
        const double cpu = OwnCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        if (!client.SendFullUpdateRequest(incremental)) {
            row->failure = "request not sent";
            return false;
        }
        if (!client.ReadUpdate(lagMs > 0 ? lagMs : UpdateTimeoutMs)) {
            if (lagMs > 0 && client.decodeError.empty()) {
                ++row->missed;
                ++row->updates;
                return true;
            }
            row->failure = "update not received " + client.decodeError;
            return false;
        }
        row->seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        row->viewerCpu += OwnCpuSeconds() - cpu;
        row->rects += client.lastRectangleCount;
        ++row->updates;
        return true;
    }

    RfbTestClient client;
    ReceiveCounter counter;
};

double ServerCpu(const ServerUnderTest& server)
{
    double seconds;
    return server.CpuSeconds(&seconds) ? seconds : NAN;
}

class Bench {
public:
    explicit Bench(const Config& settings) : config(settings) {}

    bool Prepare(std::string* error);
    void Run();

private:
    Row MeasureMedian(const std::string& scenario, const std::string& encoding,
                      const std::string& viewer);
    Row Measure(const std::string& scenario, const std::string& encoding, const std::string& viewer);
    void RunFull(Viewer* viewer, Row* row);
    void RunTyping(Viewer* viewer, Row* row, bool report);
    void RunIdle(Viewer* viewer, Row* row);
    bool Report(const TypingStep& step);
    void PrintTable() const;

    Config config;
    std::unique_ptr<testsupport::TempDir> folder;  // holds the screen file of a started server
    ServerUnderTest server;
    ScreenFile screenFile;
    std::vector<uint8_t> image;
    TypingFrames typing;
    std::vector<std::string> scenarios;
    std::vector<Row> rows;
    int updatesRead = 0;
};

bool Bench::Prepare(std::string* error)
{
    const bool wantTyping = config.scenarios.empty() || Has(config.scenarios, "typing") ||
                            Has(config.scenarios, "reported");
    image = LoadScreenImage(config.screensDir, config.image);
    if (!config.start.empty() && config.screenSetting.empty() && image.empty()) {
        *error = config.screensDir + "/" + config.image + ".xrgb is missing";
        return false;
    }
    std::string typingError;
    const bool haveTyping = wantTyping && typing.Load(config.screensDir, &typingError);

    if (!config.start.empty()) {
        std::string screen = config.screenSetting;
        server.SetCtlProgram(config.vtsctl.empty()
                                 ? (std::filesystem::path(config.start).parent_path() / "vtsctl").string()
                                 : config.vtsctl);
        if (screen.empty()) {
            folder = std::make_unique<testsupport::TempDir>();
            if (!screenFile.Create(folder->Path() + "/screen.xrgb", image)) {
                *error = "cannot write the screen file";
                return false;
            }
            screen = "file:" + screenFile.Path() + ":1024x768x32";
        }
        if (!server.Start(config.start, config.wrap, screen, error)) {
            return false;
        }
    } else {
        server.SetCtlProgram(config.vtsctl);
        if (!server.Attach(config.host, config.port, config.pid, config.home, error)) {
            return false;
        }
        if (!config.screenFile.empty() && !screenFile.Open(config.screenFile)) {
            *error = "cannot open " + config.screenFile;
            return false;
        }
    }

    const bool canType = haveTyping && screenFile.IsOpen();
    const bool canReport = canType && server.HasCtl();
    const std::vector<std::string> all{"full", "typing", "idle", "reported"};
    for (const std::string& s : all) {
        if (!config.scenarios.empty() && !Has(config.scenarios, s)) {
            continue;
        }
        const bool possible = (s != "typing" || canType) && (s != "reported" || canReport);
        if (possible) {
            scenarios.push_back(s);
        } else if (!config.scenarios.empty()) {
            std::fprintf(stderr, "skipping %s: %s\n", s.c_str(),
                         !typingError.empty() ? typingError.c_str()
                         : !screenFile.IsOpen() ? "no screen file to rewrite (--screen-file)"
                                                : "no vtsctl or VTS_HOME (--vtsctl, --home)");
        }
    }
    if (std::isnan(ServerCpu(server))) {
        std::fprintf(stderr, "no server process to read CPU time from (--pid)\n");
    }
    return true;
}

void Bench::Run()
{
    for (const std::string& scenario : scenarios) {
        for (const std::string& encoding : config.encodings) {
            for (const std::string& viewer : config.formats) {
                rows.push_back(MeasureMedian(scenario, encoding, viewer));
                const Row& row = rows.back();
                std::fprintf(stderr, "%s %s %s: %s\n", scenario.c_str(), encoding.c_str(),
                             viewer.c_str(), row.failure.empty() ? "done" : row.failure.c_str());
                if (!server.Running()) {
                    std::fprintf(stderr, "the server ended:\n%s\n", server.Output().c_str());
                    PrintTable();
                    return;
                }
            }
        }
    }
    PrintTable();
}

double CpuPerUnit(const Row& row)
{
    const double units = row.scenario == "idle" ? row.seconds : row.updates;
    return units > 0 && !std::isnan(row.serverCpu) ? row.serverCpu / units : 0;
}

// The run with the median server CPU time: a shared machine makes single runs noisy.
Row Bench::MeasureMedian(const std::string& scenario, const std::string& encoding,
                         const std::string& viewer)
{
    std::vector<Row> runs;
    for (int i = 0; i < config.repeat; ++i) {
        runs.push_back(Measure(scenario, encoding, viewer));
        if (!runs.back().failure.empty()) {
            return runs.back();
        }
    }
    std::sort(runs.begin(), runs.end(),
              [](const Row& a, const Row& b) { return CpuPerUnit(a) < CpuPerUnit(b); });
    return runs[runs.size() / 2];
}

Row Bench::Measure(const std::string& scenario, const std::string& encoding,
                   const std::string& format)
{
    Row row;
    row.scenario = scenario;
    row.encoding = encoding;
    row.viewer = format;
    const bool typed = scenario == "typing" || scenario == "reported";
    if (screenFile.IsOpen()) {
        const bool written = typed ? screenFile.WriteWhole(typing.Frame(0))
                                   : image.empty() || screenFile.WriteWhole(image);
        if (!written) {
            row.failure = "cannot rewrite the screen file";
            return row;
        }
    }
    Viewer viewer;
    if (!viewer.Open(server, config, row, &row.failure)) {
        return row;
    }
    ++updatesRead;
    if (scenario == "full") {
        RunFull(&viewer, &row);
    } else if (typed) {
        RunTyping(&viewer, &row, scenario == "reported");
    } else {
        RunIdle(&viewer, &row);
    }
    updatesRead += row.updates;
    return row;
}

void Bench::RunFull(Viewer* viewer, Row* row)
{
    Row warmUp;
    for (int i = 0; i < 2; ++i) {
        if (!viewer->Update(false, &warmUp)) {
            row->failure = warmUp.failure;
            return;
        }
    }
    updatesRead += warmUp.updates;
    const uint64_t bytes = viewer->counter.Bytes();
    const double cpu = ServerCpu(server);
    for (int i = 0; i < config.updates; ++i) {
        if (!viewer->Update(false, row)) {
            return;
        }
    }
    row->serverCpu = ServerCpu(server) - cpu;
    row->bytes = viewer->counter.Bytes() - bytes;
}

bool Bench::Report(const TypingStep& step)
{
    for (const ChangedBand& band : step.bands) {
        // vtsctl takes right and bottom inclusive.
        if (!server.Ctl({"rect", std::to_string(band.left), std::to_string(band.top),
                         std::to_string(band.right - 1), std::to_string(band.bottom - 1)})) {
            return false;
        }
    }
    return true;
}

void Bench::RunTyping(Viewer* viewer, Row* row, bool report)
{
    const std::vector<TypingStep>& steps = typing.Steps();
    const int count = report ? config.updates : 4 * config.updates;
    const uint64_t bytes = viewer->counter.Bytes();
    const double cpu = ServerCpu(server);
    for (int i = 0; i < count; ++i) {
        const TypingStep& step = steps[i % steps.size()];
        if (!screenFile.WriteRows(typing.Frame(step.to), step)) {
            row->failure = "cannot rewrite the screen file";
            return;
        }
        if (report && !Report(step)) {
            row->failure = "vtsctl rect failed";
            return;
        }
        if (!viewer->Update(true, row, config.lagMs)) {
            return;
        }
    }
    row->serverCpu = ServerCpu(server) - cpu;
    row->bytes = viewer->counter.Bytes() - bytes;
    if (config.lagMs > 0 && row->viewer == "32") {
        // Whether the changes that came late came at all: let the server catch up, then
        // compare the viewer's picture (B, G, R, unused) with the last frame written.
        const std::vector<uint8_t>& want = typing.Frame(steps[(count - 1) % steps.size()].to);
        if (viewer->client.SendFullUpdateRequest(true)) {
            while (viewer->client.ReadUpdate(config.lagMs)) {
                if (!viewer->client.SendFullUpdateRequest(true)) {
                    break;
                }
            }
        }
        const std::vector<uint8_t>& got = viewer->client.frame;
        row->wrongPixels = 0;
        for (size_t i = 0; i + 3 < want.size() && i + 3 < got.size(); i += 4) {
            if (got[i] != want[i] || got[i + 1] != want[i + 1] || got[i + 2] != want[i + 2]) {
                ++row->wrongPixels;
            }
        }
    }
    if (report) {
        // Back to polling, for the server's later viewers.
        server.Ctl({"poll"});
    }
}

void Bench::RunIdle(Viewer* viewer, Row* row)
{
    if (!viewer->client.SendFullUpdateRequest(true)) {
        row->failure = "request not sent";
        return;
    }
    const uint64_t bytes = viewer->counter.Bytes();
    const double cpu = ServerCpu(server);
    const auto begin = std::chrono::steady_clock::now();
    const bool silent = viewer->client.Silent(static_cast<int>(config.idleSeconds * 1000));
    row->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    row->serverCpu = ServerCpu(server) - cpu;
    row->bytes = viewer->counter.Bytes() - bytes;
    if (!silent) {
        row->failure = "the server sent something on an unchanged screen";
    }
}

std::string Figure(double value, const char* format)
{
    if (std::isnan(value)) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void Bench::PrintTable() const
{
    std::printf("\n%-9s %-8s %6s %7s %9s %12s %8s %12s %12s\n", "scenario", "encoding", "viewer",
                "updates", "updates/s", "bytes/update", "rects/up", "server us/up", "viewer us/up");
    for (const Row& r : rows) {
        if (r.scenario == "idle") {
            continue;
        }
        const double n = r.updates > 0 ? r.updates : NAN;
        std::printf("%-9s %-8s %6s %7d %9s %12s %8s %12s %12s  %s\n", r.scenario.c_str(),
                    r.encoding.c_str(), r.viewer.c_str(), r.updates,
                    Figure(r.updates / r.seconds, "%.1f").c_str(),
                    Figure(r.bytes / n, "%.0f").c_str(), Figure(r.rects / n, "%.2f").c_str(),
                    Figure(r.serverCpu * 1e6 / n, "%.0f").c_str(),
                    Figure(r.viewerCpu * 1e6 / n, "%.0f").c_str(), r.failure.c_str());
        if (r.missed > 0) {
            std::printf("%-9s %d of %d steps had no update of their own\n", "", r.missed,
                        r.updates);
        }
        if (r.wrongPixels >= 0) {
            std::printf("%-9s the viewer's picture then differed from the screen in %lld pixels\n",
                        "", r.wrongPixels);
        }
    }
    bool idleHeading = false;
    for (const Row& r : rows) {
        if (r.scenario != "idle") {
            continue;
        }
        if (!idleHeading) {
            // The server compares the pending request's area every quiet half second.
            std::printf("\n%-9s %-8s %6s %9s %10s %14s %12s\n", "scenario", "encoding", "viewer",
                        "seconds", "bytes sent", "server us/poll", "server CPU %");
            idleHeading = true;
        }
        const double polls = r.seconds / 0.5;
        std::printf("%-9s %-8s %6s %9.1f %10llu %14s %12s  %s\n", r.scenario.c_str(),
                    r.encoding.c_str(), r.viewer.c_str(), r.seconds,
                    static_cast<unsigned long long>(r.bytes),
                    Figure(r.serverCpu * 1e6 / polls, "%.0f").c_str(),
                    Figure(r.serverCpu * 100 / r.seconds, "%.2f").c_str(), r.failure.c_str());
    }
    // For dividing a profiler's totals: every update the server sent to these viewers.
    std::printf("\nupdates read in all: %d\n", updatesRead);
}

}  // namespace

}  // namespace wirebench

int main(int argc, char** argv)
{
    wirebench::Config config;
    if (!wirebench::ParseArguments(argc, argv, &config)) {
        std::fputs(wirebench::Usage, stderr);
        return 2;
    }
    wirebench::Bench bench(config);
    std::string error;
    if (!bench.Prepare(&error)) {
        std::fprintf(stderr, "vts_wire_bench: %s\n", error.c_str());
        return 1;
    }
    bench.Run();
    return 0;
}
