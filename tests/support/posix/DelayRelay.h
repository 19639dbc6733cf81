#ifndef VTS_TESTS_SUPPORT_POSIX_DELAYRELAY_H
#define VTS_TESTS_SUPPORT_POSIX_DELAYRELAY_H

// A loopback TCP relay that holds every byte for a fixed time in each direction, as a link
// with that much one-way latency would (bandwidth is not limited). Serves one connection at
// a time to 127.0.0.1:targetPort; its own threads end with the relay.
#include <atomic>
#include <cstdint>
#include <thread>

namespace testsupport {

class DelayRelay {
public:
    DelayRelay(int targetPort, int delayMsEachWay);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    // The port to connect to; 0 when the relay could not listen.
    int Port() const { return port; }

private:
    void Serve();
    void Pump(int from, int to);

    int targetPort;
    int delayMs;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread server;
};

}  // namespace testsupport

#endif
