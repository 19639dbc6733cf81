// Tight side by side: this server (vtswce) and x11vnc (libvncserver's Tight) each serving
// every shared test picture as a 1024x768x32 file screen, asked by the same viewer (32 bits
// per pixel, depth 24) for whole-screen updates with Tight alone, once lossless (no quality
// level) and once with JPEG at quality level 6; neither viewer names a compress level. For
// each server, picture and mode: bytes per update, the server's CPU per update, and how far
// the decoded picture is from the screen (largest and mean component difference).
//
//   vts_tight_bench --vtswce PATH --screens DIR [--updates N] [--servers vts,x11vnc]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ServerUnderTest.h"
#include "TypingFrames.h"
#include "WireProbe.h"
#include "X11vncPeer.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/TestFormats.h"

namespace {

using testsupport::RfbTestClient;

const char* const Pictures[] = {"desktop", "hmi", "photo", "terminal"};

struct Row {
    std::string server;
    std::string picture;
    bool jpeg = false;
    double bytes = 0;
    double cpuMs = 0;
    int largest = 0;
    double mean = 0;
    bool ok = false;
};

// Whole-screen updates from the server at port (process pid) of the screen shown.
Row Measure(int port, int pid, const std::vector<uint8_t>& screen, bool jpeg, int updates)
{
    Row row;
    row.jpeg = jpeg;
    RfbTestClient viewer;
    std::vector<int32_t> encodings{7};
    if (jpeg) {
        encodings.push_back(-32 + 6);
    }
    if (!viewer.Connect(port) || !viewer.Handshake() ||
        !viewer.SendSetPixelFormat(testsupport::Rgb888(0)) || !viewer.SendSetEncodings(encodings)) {
        return row;
    }
    // The first update warms up: streams start, captures settle.
    if (!viewer.SendFullUpdateRequest(false) || !viewer.ReadUpdate(20000)) {
        std::fprintf(stderr, "no first update: %s\n", viewer.decodeError.c_str());
        return row;
    }
    double cpuBefore = 0;
    double cpuAfter = 0;
    wirebench::ProcessCpuSeconds(pid, &cpuBefore);
    const uint64_t bytesBefore = viewer.bytesReceived;
    for (int i = 0; i < updates; ++i) {
        if (!viewer.SendFullUpdateRequest(false) || !viewer.ReadUpdate(20000)) {
            std::fprintf(stderr, "update %d failed: %s\n", i, viewer.decodeError.c_str());
            return row;
        }
    }
    wirebench::ProcessCpuSeconds(pid, &cpuAfter);
    row.bytes = double(viewer.bytesReceived - bytesBefore) / updates;
    row.cpuMs = (cpuAfter - cpuBefore) * 1000.0 / updates;
    double sum = 0;
    for (int y = 0; y < viewer.height; ++y) {
        for (int x = 0; x < viewer.width; ++x) {
            const uint8_t* p = &screen[(static_cast<size_t>(y) * viewer.width + x) * 4];
            const uint32_t got = viewer.Colour(x, y);
            const int d[3] = {std::abs(int(got >> 16 & 255) - p[2]),
                              std::abs(int(got >> 8 & 255) - p[1]), std::abs(int(got & 255) - p[0])};
            for (int c : d) {
                row.largest = std::max(row.largest, c);
                sum += c;
            }
        }
    }
    row.mean = sum / (3.0 * viewer.width * viewer.height);
    row.ok = true;
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string vtswce;
    std::string screens;
    int updates = 10;
    std::string servers = "vts,x11vnc";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--vtswce") vtswce = argv[i + 1];
        else if (opt == "--screens") screens = argv[i + 1];
        else if (opt == "--updates") updates = std::max(1, std::atoi(argv[i + 1]));
        else if (opt == "--servers") servers = argv[i + 1];
    }
    if (vtswce.empty() || screens.empty()) {
        std::fprintf(stderr, "usage: vts_tight_bench --vtswce PATH --screens DIR [--updates N] "
                             "[--servers vts,x11vnc]\n");
        return 2;
    }
    const bool wantVts = servers.find("vts") != std::string::npos;
    const bool wantX11vnc = servers.find("x11vnc") != std::string::npos;

    std::vector<Row> rows;
    for (const char* picture : Pictures) {
        const std::string path = screens + "/" + picture + ".xrgb";
        const std::vector<uint8_t> screen = wirebench::LoadScreenImage(screens, picture);
        if (screen.size() != 1024u * 768u * 4u) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        if (wantVts) {
            wirebench::ServerUnderTest ours;
            std::string error;
            if (!ours.Start(vtswce, {}, "file:" + path + ":1024x768x32", &error)) {
                std::fprintf(stderr, "vtswce did not start: %s\n", error.c_str());
                return 1;
            }
            for (bool jpeg : {false, true}) {
                Row row = Measure(ours.ViewerPort(), ours.Pid(), screen, jpeg, updates);
                row.server = "vtswce";
                row.picture = picture;
                rows.push_back(row);
            }
        }
        if (wantX11vnc) {
            int port = 0;
            std::string error;
            const std::unique_ptr<testsupport::Process> x11vnc =
                wirebench::StartX11vnc(path, "1024x768x32", &port, &error);
            if (!x11vnc) {
                std::fprintf(stderr, "x11vnc did not start: %s\n", error.c_str());
                return 1;
            }
            for (bool jpeg : {false, true}) {
                Row row = Measure(port, x11vnc->Pid(), screen, jpeg, updates);
                row.server = "x11vnc";
                row.picture = picture;
                rows.push_back(row);
            }
        }
    }

    std::printf("| picture | mode | server | bytes/update | server CPU ms/update | largest diff | mean diff |\n");
    std::printf("| --- | --- | --- | ---: | ---: | ---: | ---: |\n");
    for (const char* picture : Pictures) {
        for (bool jpeg : {false, true}) {
            for (const Row& r : rows) {
                if (r.picture != picture || r.jpeg != jpeg) {
                    continue;
                }
                if (!r.ok) {
                    std::printf("| %s | %s | %s | failed | | | |\n", picture,
                                jpeg ? "JPEG q6" : "lossless", r.server.c_str());
                    continue;
                }
                std::printf("| %s | %s | %s | %.0f | %.2f | %d | %.2f |\n", picture,
                            jpeg ? "JPEG q6" : "lossless", r.server.c_str(), r.bytes, r.cpuMs,
                            r.largest, r.mean);
            }
        }
    }
    return 0;
}
