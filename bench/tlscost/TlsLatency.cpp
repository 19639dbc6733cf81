// What TLS costs end to end: the same server and screen behind ws:// (vtswce -w=PORT) and
// wss:// (vtswce -tls -w=PORT), each read by one viewer through the WebSocket port, in Hextile
// and ZRLE to a 32-bit viewer. Two scenarios: typing (a typing step written to the file screen
// at 5 Hz, at a pseudo-random point of each 200 ms; the latency from the write until the
// viewer holds the rows it changed) and whole screens (two pictures in turn every 500 ms). For
// each: the server's CPU per update and per MB on the wire, bytes per update, the latency's
// median and 95th percentile, and the viewer's own CPU. The two servers run side by side and
// the modes are interleaved over the rounds, so that the machine's load falls on both alike;
// the ratio wss/ws is taken from the same run.
//
//   vts_tls_latency_bench --vtswce PATH --screens DIR [--rounds N] [--seconds S]
//                         [--scenario typing|whole] [--encoding Hextile|ZRLE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ServerUnderTest.h"
#include "TypingFrames.h"
#include "WireProbe.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/TestFormats.h"
#include "support/posix/TlsWire.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::RfbTestClient;
using wirebench::ChangedBand;
using wirebench::ScreenFile;
using wirebench::TypingStep;

// How long a change may take to show before it counts as not delivered.
const int DeliveryLimitMs = 3000;

struct Mode {
    const char* name;
    bool tls;
};
const Mode Modes[] = {{"ws", false}, {"wss", true}};

struct Encoding {
    const char* name;
    int32_t number;
};
const Encoding Encodings[] = {{"Hextile", 5}, {"ZRLE", 16}};

const char* const Scenarios[] = {"typing", "whole screen"};

// What one mode, encoding and scenario gathered over all rounds.
struct Tally {
    std::vector<double> latenciesMs;
    int steps = 0;
    int updates = 0;
    double cpuSeconds = 0;
    double viewerCpuSeconds = 0;
    uint64_t rfbBytes = 0;
    uint64_t wireBytes = 0;
    std::vector<double> roundCpuMsPerUpdate;
    std::vector<double> roundMedianMs;
    std::string failure;
};

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(q * (values.size() - 1) + 0.5));
    return values[at];
}

// A server on a file screen of its own, its WebSocket port plain or TLS.
struct Server {
    ScreenFile screen;
    wirebench::ServerUnderTest process;
    int webSocketPort = 0;
};

bool StartServer(const std::string& vtswce, const std::string& path,
                 const std::vector<uint8_t>& first, bool tls, Server* server)
{
    if (!server->screen.Create(path, first)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    server->webSocketPort = testsupport::FreeTcpPort();
    std::vector<std::string> options;
    if (tls) {
        options.push_back("-tls");
    }
    options.push_back("-w=" + std::to_string(server->webSocketPort));
    std::string error;
    if (!server->process.Start(vtswce, {}, "file:" + path + ":1024x768x32", &error, options)) {
        std::fprintf(stderr, "vtswce did not start: %s\n", error.c_str());
        return false;
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (!testsupport::PortListens(server->webSocketPort) && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return testsupport::PortListens(server->webSocketPort);
}

// True when the viewer's picture (B, G, R, unused) has image's pixels in the bands; all of it
// without bands.
bool Shows(const RfbTestClient& viewer, const std::vector<uint8_t>& image,
           const std::vector<ChangedBand>& bands)
{
    if (viewer.frame.size() != image.size()) {
        return false;
    }
    const auto same = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const size_t i = (static_cast<size_t>(y) * wirebench::ScreenWidth + x) * 4;
                if (std::memcmp(&viewer.frame[i], &image[i], 3) != 0) {
                    return false;
                }
            }
        }
        return true;
    };
    if (bands.empty()) {
        return same(0, 0, wirebench::ScreenWidth, wirebench::ScreenHeight);
    }
    for (const ChangedBand& band : bands) {
        if (!same(band.left, band.top, band.right, band.bottom)) {
            return false;
        }
    }
    return true;
}

// Reads updates, asking for the next one after each, until the viewer shows image in bands;
// the time it took, or a negative figure when it did not within the limit.
double AwaitPicture(RfbTestClient* viewer, const std::vector<uint8_t>& image,
                    const std::vector<ChangedBand>& bands, Clock::time_point since, int* updates)
{
    const Clock::time_point end = since + std::chrono::milliseconds(DeliveryLimitMs);
    while (!Shows(*viewer, image, bands)) {
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0 || !viewer->ReadUpdate(left)) {
            return -1;
        }
        ++*updates;
        if (!viewer->SendFullUpdateRequest(true)) {
            return -1;
        }
    }
    return Ms(Clock::now() - since);
}

// One viewer on server for seconds of the scenario; adds what it saw to tally.
void Measure(Server* server, const Mode& mode, const Encoding& encoding, bool typing,
             double seconds, const wirebench::TypingFrames& frames,
             const std::vector<uint8_t>* pictures, Tally* tally)
{
    // Each measurement starts from the same picture.
    const std::vector<uint8_t>& start = typing ? frames.Frame(0) : pictures[0];
    server->screen.WriteWhole(start);
    testsupport::TlsWire tls(10000);
    RfbTestClient viewer;
    if (mode.tls) {
        viewer.UseWireLayer(&tls);
    }
    // One viewer at a time on the WebSocket port: the last one may still be leaving.
    if (!viewer.ConnectWebSocket(server->webSocketPort, "binary", 15000) || !viewer.Handshake() ||
        !viewer.SendSetPixelFormat(testsupport::Rgb888(0)) ||
        !viewer.SendSetEncodings({encoding.number}) || !viewer.SendFullUpdateRequest(false)) {
        tally->failure = "no session: " + tls.error + viewer.upgradeAnswer;
        return;
    }
    int warmUpdates = 0;
    if (!viewer.ReadUpdate(20000) || !viewer.SendFullUpdateRequest(true) ||
        AwaitPicture(&viewer, start, {}, Clock::now(), &warmUpdates) < 0) {
        tally->failure = "no first picture: " + viewer.decodeError;
        return;
    }
    wirebench::ReceiveCounter counter;
    const bool counted = counter.Find(server->webSocketPort);
    const uint64_t wireBefore = counter.Bytes();
    const uint64_t rfbBefore = viewer.bytesReceived;
    double cpuBefore = 0;
    wirebench::ProcessCpuSeconds(server->process.Pid(), &cpuBefore);
    const double viewerCpuBefore = wirebench::OwnCpuSeconds();
    const int periodMs = typing ? 200 : 500;
    const int count = std::max(1, static_cast<int>(seconds * 1000 / periodMs));
    int updates = 0;
    std::vector<double> latencies;
    // Each change lands at a pseudo-random point of its period, so that the server's own
    // pace of looks does not meet the changes at one phase for a whole run.
    uint32_t jitter = 0x2545F491u;
    Clock::time_point next = Clock::now();
    for (int i = 0; i < count; ++i) {
        jitter = jitter * 1664525u + 1013904223u;
        std::this_thread::sleep_until(next + std::chrono::milliseconds((jitter >> 8) % (periodMs / 2)));
        next += std::chrono::milliseconds(periodMs);
        const std::vector<uint8_t>* image;
        std::vector<ChangedBand> bands;
        const Clock::time_point written = Clock::now();
        if (typing) {
            const TypingStep& step = frames.Steps()[i % frames.Steps().size()];
            image = &frames.Frame(step.to);
            bands = step.bands;
            server->screen.WriteRows(*image, step);
        } else {
            image = &pictures[(i + 1) % 2];
            server->screen.WriteWhole(*image);
        }
        const double latency = AwaitPicture(&viewer, *image, bands, written, &updates);
        ++tally->steps;
        if (latency < 0) {
            tally->failure = "a change did not show within the limit";
            // The picture is behind; start over from the next whole picture.
            break;
        }
        latencies.push_back(latency);
        next = std::max(next, Clock::now());
    }
    double cpuAfter = 0;
    wirebench::ProcessCpuSeconds(server->process.Pid(), &cpuAfter);
    tally->updates += updates;
    tally->cpuSeconds += cpuAfter - cpuBefore;
    tally->viewerCpuSeconds += wirebench::OwnCpuSeconds() - viewerCpuBefore;
    tally->rfbBytes += viewer.bytesReceived - rfbBefore;
    tally->wireBytes += counted ? counter.Bytes() - wireBefore : 0;
    tally->latenciesMs.insert(tally->latenciesMs.end(), latencies.begin(), latencies.end());
    tally->roundCpuMsPerUpdate.push_back(updates > 0 ? (cpuAfter - cpuBefore) * 1000 / updates : 0);
    tally->roundMedianMs.push_back(Quantile(latencies, 0.5));
    if (mode.tls && tally->failure.empty()) {
        std::fprintf(stderr, "  wss suite: %s\n", tls.Cipher().c_str());
    }
}

std::string List(const std::vector<double>& values, const char* format)
{
    std::string text;
    char figure[32];
    for (double v : values) {
        std::snprintf(figure, sizeof figure, format, v);
        text += (text.empty() ? "" : " / ") + std::string(figure);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vtswce;
    std::string screens;
    int rounds = 3;
    double seconds = 15;
    std::string onlyScenario;
    std::string onlyEncoding;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--vtswce") vtswce = argv[i + 1];
        else if (opt == "--screens") screens = argv[i + 1];
        else if (opt == "--rounds") rounds = std::max(1, std::min(20, std::atoi(argv[i + 1])));
        else if (opt == "--scenario") onlyScenario = argv[i + 1];
        else if (opt == "--encoding") onlyEncoding = argv[i + 1];
        else if (opt == "--seconds") seconds = std::max(1.0, std::min(120.0, std::atof(argv[i + 1])));
    }
    if (vtswce.empty() || screens.empty()) {
        std::fprintf(stderr, "usage: vts_tls_latency_bench --vtswce PATH --screens DIR "
                             "[--rounds N] [--seconds S] [--scenario typing|whole] "
                             "[--encoding Hextile|ZRLE]\n");
        return 2;
    }
    wirebench::TypingFrames frames;
    std::string error;
    if (!frames.Load(screens, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::vector<uint8_t> pictures[2] = {wirebench::LoadScreenImage(screens, "desktop"),
                                              wirebench::LoadScreenImage(screens, "photo")};
    if (pictures[0].empty() || pictures[1].empty()) {
        std::fprintf(stderr, "desktop or photo missing in %s\n", screens.c_str());
        return 1;
    }
    testsupport::TempDir scratch;
    Server servers[2];
    for (int m = 0; m < 2; ++m) {
        if (!StartServer(vtswce, scratch.Path() + "/screen-" + Modes[m].name + ".xrgb",
                         frames.Frame(0), Modes[m].tls, &servers[m])) {
            return 1;
        }
    }
    // [scenario][encoding][mode]
    Tally tallies[2][2][2];
    for (int round = 0; round < rounds; ++round) {
        for (int s = 0; s < 2; ++s) {
            for (int e = 0; e < 2; ++e) {
                // ws first in one round, wss first in the next.
                if ((!onlyScenario.empty() && onlyScenario != (s == 0 ? "typing" : "whole")) ||
                    (!onlyEncoding.empty() && onlyEncoding != Encodings[e].name)) {
                    continue;
                }
                for (int k = 0; k < 2; ++k) {
                    const int m = (round + k) % 2;
                    std::fprintf(stderr, "round %d: %s, %s, %s\n", round + 1, Scenarios[s],
                                 Encodings[e].name, Modes[m].name);
                    Measure(&servers[m], Modes[m], Encodings[e], s == 0, seconds, frames, pictures,
                            &tallies[s][e][m]);
                    if (!tallies[s][e][m].failure.empty()) {
                        std::fprintf(stderr, "  %s\n", tallies[s][e][m].failure.c_str());
                    }
                }
            }
        }
    }

    std::printf("%d rounds of %.0f s per scenario, encoding and mode\n\n", rounds, seconds);
    std::printf("| scenario | encoding | mode | changes shown | latency median / p95 ms | "
                "median per round ms | updates | RFB bytes/update | wire bytes/update | "
                "server CPU ms/update | per round | server CPU ms/MB on the wire | viewer CPU ms/update |\n");
    std::printf("|---|---|---|---:|---:|---|---:|---:|---:|---:|---|---:|---:|\n");
    for (int s = 0; s < 2; ++s) {
        for (int e = 0; e < 2; ++e) {
            for (int m = 0; m < 2; ++m) {
                const Tally& t = tallies[s][e][m];
                const double updates = std::max(1, t.updates);
                std::printf("| %s | %s | %s | %zu of %d | %.2f / %.2f | %s | %d | %.0f | %.0f | "
                            "%.3f | %s | %.2f | %.3f |\n",
                            Scenarios[s], Encodings[e].name, Modes[m].name, t.latenciesMs.size(),
                            t.steps, Quantile(t.latenciesMs, 0.5), Quantile(t.latenciesMs, 0.95),
                            List(t.roundMedianMs, "%.2f").c_str(), t.updates, t.rfbBytes / updates,
                            t.wireBytes / updates, t.cpuSeconds * 1000 / updates,
                            List(t.roundCpuMsPerUpdate, "%.3f").c_str(),
                            t.wireBytes > 0 ? t.cpuSeconds * 1000 / (t.wireBytes / 1e6) : 0.0,
                            t.viewerCpuSeconds * 1000 / updates);
            }
        }
    }
    std::printf("\n| scenario | encoding | wss/ws CPU per update | wss/ws CPU per MB | "
                "wss/ws latency median | wss/ws latency p95 |\n|---|---|---:|---:|---:|---:|\n");
    for (int s = 0; s < 2; ++s) {
        for (int e = 0; e < 2; ++e) {
            const Tally& ws = tallies[s][e][0];
            const Tally& wss = tallies[s][e][1];
            const auto perUpdate = [](const Tally& t) { return t.cpuSeconds / std::max(1, t.updates); };
            const auto perByte = [](const Tally& t) {
                return t.wireBytes > 0 ? t.cpuSeconds / t.wireBytes : 0.0;
            };
            std::printf("| %s | %s | %.3f | %.3f | %.3f | %.3f |\n", Scenarios[s],
                        Encodings[e].name, perUpdate(wss) / perUpdate(ws),
                        perByte(ws) > 0 ? perByte(wss) / perByte(ws) : 0.0,
                        Quantile(wss.latenciesMs, 0.5) / Quantile(ws.latenciesMs, 0.5),
                        Quantile(wss.latenciesMs, 0.95) / Quantile(ws.latenciesMs, 0.95));
        }
    }
    return 0;
}
