// Typing over a slow link: one measuring viewer reaches the server through a relay that
// delays each direction by 50 ms (100 ms round trip) and carries 1 Mbit/s each way. The
// screen is a 1024x768x32 file that the benchmark rewrites five times a second (--period):
//
//   typing   the typing frames in order, 0 -> 1 -> ... -> 4 -> ... -> 0
//   jump     the largest step and back: typing-0 -> typing-4 -> typing-0 ...
//
// For each server (this one and x11vnc, on the same file) and each way of being served
// (request: one update per request; continuous: continuous updates with fences): latency
// from the file write until the viewer's picture shows the change (median, p95), changes
// delivered, updates and bytes. Each write also draws the change's number into the screen's
// corner (see SequenceMarker.h), so that the viewer can tell which change its picture shows.
// Every loop is bounded by the run's length; all traffic stays on the loopback.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LatencyViewer.h"
#include "OptionList.h"
#include "RunFigures.h"
#include "SequenceMarker.h"
#include "ServerUnderTest.h"
#include "TypingScreen.h"
#include "X11vncPeer.h"
#include "support/Process.h"
#include "support/posix/DelayRelay.h"

namespace {

using slowlink::Changes;
using slowlink::Clock;
using wirebench::ChangedBand;
using wirebench::Figure;
using wirebench::Has;
using wirebench::Percentile;
using wirebench::Split;
using wirebench::TypingStep;

const int DelayMsEachWay = 50;
const int LineBytesPerSecond = 125000;  // 1 Mbit/s
const int LineQueueBytes = 64 * 1024;

const char* const Usage =
    "usage: vts_slowlink_bench --vtswce PATH [options]\n"
    "  --seconds S        length of each run (default 20)\n"
    "  --scenarios LIST   of typing,jump (default both)\n"
    "  --modes LIST       of request,continuous (default both)\n"
    "  --servers LIST     of vts,x11vnc (default both)\n"
    "  --encoding NAME    hextile or zrle (default hextile)\n"
    "  --period MS        between two steps (default 200: 5 Hz)\n"
    "  --screens DIR      where the unpacked test screens are\n";

// The rows where a and b differ, as one band spanning the changed columns.
std::vector<ChangedBand> ChangedRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    ChangedBand band{wirebench::ScreenWidth, wirebench::ScreenHeight, 0, 0};
    for (int y = 0; y < wirebench::ScreenHeight; ++y) {
        const uint8_t* ra = a.data() + size_t(y) * wirebench::ScreenRowBytes;
        const uint8_t* rb = b.data() + size_t(y) * wirebench::ScreenRowBytes;
        for (int x = 0; x < wirebench::ScreenWidth; ++x) {
            if (std::memcmp(ra + x * 4, rb + x * 4, 4) != 0) {
                band.left = std::min(band.left, x);
                band.right = std::max(band.right, x + 1);
                band.top = std::min(band.top, y);
                band.bottom = y + 1;
            }
        }
    }
    if (band.right == 0) {
        return {};
    }
    return {band};
}

// The smallest band that holds every difference between two typing frames, the marker's
// rows aside.
ChangedBand TypingArea(const wirebench::TypingFrames& frames)
{
    ChangedBand area{wirebench::ScreenWidth, wirebench::ScreenHeight, 0, 0};
    for (int a = 0; a < 5; ++a) {
        for (int b = a + 1; b < 5; ++b) {
            for (const ChangedBand& band : ChangedRows(frames.Frame(a), frames.Frame(b))) {
                area.left = std::min(area.left, band.left);
                area.top = std::min(area.top, band.top);
                area.right = std::max(area.right, band.right);
                area.bottom = std::max(area.bottom, std::min(band.bottom, slowlink::MarkerTop));
            }
        }
    }
    return area;
}

struct Row {
    std::string server, scenario, mode;
    std::string note;  // why there are no figures
    double median = -1, p95 = -1;
    int delivered = 0, changes = 0, updates = 0;
    double bytesPerUpdate = -1;
    int peakQueued = 0;
    bool exact = false;
};

Row Measure(const std::string& server, int port, const std::string& scenario,
            const std::string& mode, int32_t encoding, double seconds, int periodMs,
            wirebench::ScreenFile* file, const wirebench::TypingFrames& frames)
{
    Row row{server, scenario, mode};
    std::vector<uint8_t> current = frames.Frame(0);  // what the file holds, marker included
    slowlink::DrawMarker(&current, 0);
    file->WriteWhole(current);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    testsupport::DelayRelay relay(port, DelayMsEachWay, LineBytesPerSecond, LineQueueBytes);
    if (relay.Port() == 0) {
        row.note = "no relay";
        return row;
    }
    Changes changes;
    for (int f = 0; f < 5; ++f) {
        changes.frames.push_back(&frames.Frame(f));
    }
    changes.area = TypingArea(frames);
    slowlink::LatencyViewer viewer(relay.Port(), encoding, mode == "continuous", &changes);
    std::string error;
    if (!viewer.Connect(&error)) {
        row.note = error == "unsupported" ? "no continuous updates (never sent EndOfContinuousUpdates)"
                                          : error;
        return row;
    }

    std::vector<TypingStep> steps;
    if (scenario == "jump") {
        steps.push_back({0, 4, ChangedRows(frames.Frame(0), frames.Frame(4))});
        steps.push_back({4, 0, steps.back().bands});
    } else {
        steps = frames.Steps();
    }

    relay.ResetPeak();  // the first whole screen aside
    const std::chrono::milliseconds period(periodMs);
    std::atomic<bool> stop{false};
    std::thread reader([&] { viewer.Run(&stop); });
    const uint64_t bytes0 = viewer.Bytes();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    size_t step = 0;
    Clock::time_point next = start + period;
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min(next, end));
        if (Clock::now() >= end) {
            break;
        }
        next += period;
        const TypingStep& s = steps[step++ % steps.size()];
        current = frames.Frame(s.to);
        slowlink::DrawMarker(&current, uint16_t(step));
        TypingStep write = s;  // the typing rows first, then the marker's
        write.bands.push_back(slowlink::MarkerBand());
        file->WriteRows(current, write);
        std::lock_guard<std::mutex> hold(changes.mutex);
        changes.list.push_back({Clock::now(), s.to});
    }
    stop = true;
    reader.join();
    const uint64_t bytes1 = viewer.Bytes();

    row.exact = viewer.ShowsFinally(current);
    row.median = Percentile(viewer.latencyMs, 0.5);
    row.p95 = Percentile(viewer.latencyMs, 0.95);
    row.delivered = viewer.delivered;
    row.changes = int(changes.list.size());
    row.updates = viewer.updates;
    if (viewer.updates > 0) {
        row.bytesPerUpdate = double(bytes1 - bytes0) / viewer.updates;
    }
    row.peakQueued = relay.PeakQueuedBytes();
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vtswce;
    double seconds = 20;
    std::vector<std::string> scenarios{"typing", "jump"};
    std::vector<std::string> modes{"request", "continuous"};
    std::vector<std::string> servers{"vts", "x11vnc"};
    std::string encodingName = "hextile";
    int periodMs = 200;
    std::string screensDir = VTS_SCREENS_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--vtswce" && more) {
            vtswce = argv[++i];
        } else if (a == "--seconds" && more) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--scenarios" && more) {
            scenarios = Split(argv[++i]);
        } else if (a == "--modes" && more) {
            modes = Split(argv[++i]);
        } else if (a == "--servers" && more) {
            servers = Split(argv[++i]);
        } else if (a == "--encoding" && more) {
            encodingName = argv[++i];
        } else if (a == "--period" && more) {
            periodMs = std::atoi(argv[++i]);
        } else if (a == "--screens" && more) {
            screensDir = argv[++i];
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (vtswce.empty() || seconds <= 0 || seconds > 600 || periodMs < 10 || periodMs > 5000 ||
        (encodingName != "hextile" && encodingName != "zrle")) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const int32_t encoding = encodingName == "zrle" ? 16 : 5;

    wirebench::TypingScreen screen;
    std::string error;
    if (!screen.Prepare(screensDir, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::string path = screen.file.Path();

    wirebench::ServerUnderTest vts;
    int vtsPort = 0;
    if (Has(servers, "vts")) {
        if (!vts.Start(vtswce, {}, "file:" + path + ":1024x768x32", &error)) {
            std::fprintf(stderr, "vtswce: %s\n", error.c_str());
            return 1;
        }
        vtsPort = vts.ViewerPort();
    }
    std::unique_ptr<testsupport::Process> x11vnc;
    int x11vncPort = 0;
    if (Has(servers, "x11vnc")) {
        x11vnc = wirebench::StartX11vnc(path, "1024x768x32", &x11vncPort, &error);
        if (!x11vnc) {
            std::fprintf(stderr, "x11vnc did not start: %s\n", error.c_str());
            return 1;
        }
    }

    std::vector<Row> rows;
    for (const std::string& scenario : scenarios) {
        for (const std::string& mode : modes) {
            for (const auto& [name, port] : {std::pair<std::string, int>{"vts", vtsPort},
                                             std::pair<std::string, int>{"x11vnc", x11vncPort}}) {
                if (port == 0) {
                    continue;
                }
                std::fprintf(stderr, "%s, %s, %s ...\n", scenario.c_str(), mode.c_str(), name.c_str());
                rows.push_back(Measure(name, port, scenario, mode, encoding, seconds, periodMs, &screen.file, screen.frames));
            }
        }
    }

    std::printf("%s, 32 bpp depth 24, %d ms each way, %d bytes/s each way, queue %d bytes, "
                "a step every %d ms, %.0f s per row\n\n",
                encodingName.c_str(), DelayMsEachWay, LineBytesPerSecond, LineQueueBytes,
                periodMs, seconds);
    std::printf("| scenario | served by | server | latency median / p95 ms | changes delivered | "
                "updates | bytes per update | peak line queue | exact |\n");
    std::printf("|---|---|---|---:|---:|---:|---:|---:|---|\n");
    for (const Row& r : rows) {
        if (!r.note.empty()) {
            std::printf("| %s | %s | %s | %s | | | | | |\n", r.scenario.c_str(), r.mode.c_str(),
                        r.server.c_str(), r.note.c_str());
            continue;
        }
        std::printf("| %s | %s | %s | %s / %s | %d of %d | %d | %s | %d | %s |\n",
                    r.scenario.c_str(), r.mode.c_str(), r.server.c_str(),
                    Figure(r.median, "%.0f").c_str(), Figure(r.p95, "%.0f").c_str(), r.delivered,
                    r.changes, r.updates, Figure(r.bytesPerUpdate, "%.0f").c_str(), r.peakQueued,
                    r.exact ? "yes" : "NO");
    }
    return 0;
}
