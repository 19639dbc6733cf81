#ifndef VTS_TESTS_SUPPORT_POSIX_DELAYRELAY_H
#define VTS_TESTS_SUPPORT_POSIX_DELAYRELAY_H

// A loopback TCP relay that holds every byte for a fixed time in each direction, as a link
// with that much one-way latency would. Serves one connection at a time to
// 127.0.0.1:targetPort; its own threads end with the relay.
//
// With a rate it behaves like a slow link: each direction carries at most bytesPerSecond
// (bytes leave in order, each piece once the ones before it have gone, as on a serial line)
// and what waits for the line is held in a queue of at most queueBytes (0: unbounded). While
// the queue is full the relay reads no more, and the sender's socket fills up as it would in
// front of a real link. Without a rate (0) the bandwidth is not limited.
#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

class DelayRelay {
public:
    DelayRelay(int targetPort, int delayMsEachWay, int bytesPerSecond = 0, int queueBytes = 0);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // The port to connect to; 0 when the relay could not listen.
    int Port() const { return port; }
    // The most bytes that waited in either direction's queue so far.
    int PeakQueuedBytes() const { return peakQueued.load(); }
    void ResetPeak() { peakQueued = 0; }

private:
    void Serve();
    void Pump(int from, int to);
    void Tune(int fd) const;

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

}  // namespace testsupport

#endif
