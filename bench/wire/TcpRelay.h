#ifndef VTS_BENCH_WIRE_TCPRELAY_H
#define VTS_BENCH_WIRE_TCPRELAY_H

// Forwards connections made to a loopback port to a server on another host, so that the
// loopback viewer client can measure a server on a device. One connection at a time, served
// by the relay's own thread; Start and the destructor run on the owner's thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace wirebench {

class TcpRelay {
public:
    TcpRelay() = default;
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // host is a dotted IPv4 address. False when it is not one or no loopback port can be had.
    bool Start(const std::string& host, int port, std::string* error);
    // The loopback port to connect to.
    int Port() const { return localPort; }

private:
    void Run();
    void Pump(int viewer, int server);

    uint32_t address = 0;  // network order
    int remotePort = 0;
    int localPort = 0;
    int listenFd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace wirebench

#endif
