// The flood of the stress tool: many peers from many loopback addresses that hold connections
// open without ever finishing a handshake, and come back as soon as the server closes them.
#ifndef VTS_BENCH_STRESS_FLOODPEERS_H
#define VTS_BENCH_STRESS_FLOODPEERS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace stress {

struct FloodSetup {
    int port = 0;
    std::vector<uint32_t> sources;  // one per attacking address
    int silentPerAddress = 4;       // connect and say nothing
    int slowPerAddress = 1;         // send the version one byte at a time
    std::chrono::milliseconds byteEvery{500};
    // Bounds of the whole flood, whatever Stop says.
    std::chrono::milliseconds limit{180000};
    long maxConnects = 20000000;
};

// What the peers saw, counted since Start.
struct FloodCounts {
    long begun = 0;           // connects begun
    long established = 0;     // of them, completed
    long failed = 0;          // connects that failed (the peer tries again 100 ms later)
    long closedByServer = 0;  // connections the server ended
    long greeted = 0;         // connections that received the whole greeting
    long slowBytes = 0;       // version bytes the slow peers sent
    long open = 0;            // connections open now (in the backlog or in the table)
};

// How long the server kept a connection, from its connect to its close, in ms.
struct FloodLives {
    std::vector<float> silent;
    std::vector<float> slow;
};

// All peers on one thread that polls their sockets, so that the tool's own cost does not grow
// with a thread per peer; every loop is bounded by FloodSetup's limit and connect count.
class FloodPeers {
public:
    explicit FloodPeers(const FloodSetup& setup);
    ~FloodPeers();
    FloodPeers(const FloodPeers&) = delete;
    FloodPeers& operator=(const FloodPeers&) = delete;

    void Start();
    // Ends the flood and closes every peer's socket.
    void Stop();
    FloodCounts Counts();
    // The lives of connections the server ended since the last call.
    FloodLives TakeLives();
    int Peers() const { return static_cast<int>(peers.size()); }

private:
    enum class State { Idle, Connecting, Open };
    struct Peer {
        uint32_t source = 0;
        bool slow = false;
        int fd = -1;
        State state = State::Idle;
        std::chrono::steady_clock::time_point begun, retryAt, nextByte;
        int sent = 0;
        int received = 0;
    };

    void Run();
    void Begin(Peer* peer, std::chrono::steady_clock::time_point now);
    void Drop(Peer* peer);
    void Ended(Peer* peer, std::chrono::steady_clock::time_point now);

    FloodSetup setup;
    std::vector<Peer> peers;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;  // guards counts and lives
    FloodCounts counts;
    FloodLives lives;
};

}  // namespace stress

#endif
