#ifndef VTS_BENCH_SLOWLINK_LATENCYVIEWER_H
#define VTS_BENCH_SLOWLINK_LATENCYVIEWER_H

// The measuring viewer of the slow-link benchmark: Hextile or ZRLE at 32 bits per pixel,
// depth 24, served either one update per request or by continuous updates (enabled after the
// first update, the server's fences answered). It notes when its picture first shows each
// change the benchmark wrote: which typing frame the picture holds is seen over the typing
// area, and which visit of that frame it is from the sequence marker (which may come a look
// later than the text: it is a lower bound). A change overtaken by a later one counts as
// delivered when the later one is. One thread runs it; the change list is shared under its lock.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "TypingFrames.h"
#include "support/RfbTestClient.h"

namespace slowlink {

using Clock = std::chrono::steady_clock;

// One change written to the screen file: when, and which typing frame it wrote. Its number in
// the list, plus one, is in the sequence marker.
struct Change {
    Clock::time_point written;
    int frame;
};

struct Changes {
    std::mutex mutex;
    // The typing frames, and the area where any two of them differ.
    std::vector<const std::vector<uint8_t>*> frames;
    wirebench::ChangedBand area;
    std::vector<Change> list;
};

class LatencyViewer {
public:
    LatencyViewer(int port, int32_t encoding, bool continuous, Changes* changes)
        : port(port), encoding(encoding), continuous(continuous), changes(changes) {}

    // Connects, takes the whole screen and, when continuous, enables continuous updates; false
    // with a reason. A server that never announces continuous updates gives "unsupported".
    bool Connect(std::string* error);
    // Until stop: reads updates (asking for each one unless continuous) and records latencies.
    void Run(const std::atomic<bool>* stop);
    // After the run: true once the picture equals image (within 3 s).
    bool ShowsFinally(const std::vector<uint8_t>& image);

    std::vector<double> latencyMs;
    int updates = 0;
    int delivered = 0;
    uint64_t Bytes() const { return client.bytesReceived; }

private:
    // Waits up to ms for the next update, asking for it first unless continuous.
    bool NextUpdate(int ms, const std::atomic<bool>* stop);

    int port;
    int32_t encoding;
    bool continuous;
    Changes* changes;
    testsupport::RfbTestClient client;
};

}  // namespace slowlink

#endif
