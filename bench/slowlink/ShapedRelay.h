#ifndef VTS_BENCH_SLOWLINK_SHAPEDRELAY_H
#define VTS_BENCH_SLOWLINK_SHAPEDRELAY_H

// A loopback TCP relay that behaves like a slow link: each direction carries at most
// bytesPerSecond (bytes leave in order, each piece once the ones before it have gone, as on a
// serial line) and every byte arrives delayMs after it left. What waits for the line is held
// in a bounded queue; while it is full the relay reads no more, and the sender's socket fills
// up as it would in front of a real link. One connection at a time, to 127.0.0.1:targetPort;
// the relay's threads end with it.
#include <atomic>
#include <cstdint>
#include <thread>

namespace slowlink {

class ShapedRelay {
public:
    ShapedRelay(int targetPort, int delayMsEachWay, int bytesPerSecond, int queueBytes);
    ~ShapedRelay();
    ShapedRelay(const ShapedRelay&) = delete;
    ShapedRelay& operator=(const ShapedRelay&) = delete;

    // The port to connect to; 0 when the relay could not listen.
    int Port() const { return port; }
    // The most bytes that waited in either direction's queue so far.
    int PeakQueuedBytes() const { return peakQueued.load(); }
    void ResetPeak() { peakQueued = 0; }

private:
    void Serve();
    void Pump(int from, int to);

    int targetPort;
    int delayMs;
    int bytesPerSecond;
    int queueBytes;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> peakQueued{0};
    std::thread server;
};

}  // namespace slowlink

#endif
