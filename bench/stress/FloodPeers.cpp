#include "FloodPeers.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace stress {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const char Version[] = "RFB 003.003\n";
const int VersionSize = 12;
// A connect that fails (no port left, the server not listening) is tried again after this,
// so that a failure cannot turn into a spin.
const milliseconds RetryPause(100);
// The longest poll: slow peers' bytes are sent to within this.
const int PollSliceMs = 20;

float MsSince(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<float, std::milli>(to - from).count();
}

}  // namespace

FloodPeers::FloodPeers(const FloodSetup& setup) : setup(setup)
{
    for (uint32_t source : setup.sources) {
        for (int i = 0; i < setup.silentPerAddress + setup.slowPerAddress; ++i) {
            Peer peer;
            peer.source = source;
            peer.slow = i >= setup.silentPerAddress;
            peers.push_back(peer);
        }
    }
}

FloodPeers::~FloodPeers()
{
    Stop();
}

void FloodPeers::Start()
{
    stop = false;
    thread = std::thread([this] { Run(); });
}

void FloodPeers::Stop()
{
    stop = true;
    if (thread.joinable()) {
        thread.join();
    }
    for (Peer& peer : peers) {
        Drop(&peer);
    }
    std::lock_guard<std::mutex> lock(mutex);
    counts.open = 0;
}

FloodCounts FloodPeers::Counts()
{
    std::lock_guard<std::mutex> lock(mutex);
    return counts;
}

FloodLives FloodPeers::TakeLives()
{
    std::lock_guard<std::mutex> lock(mutex);
    FloodLives taken;
    std::swap(taken, lives);
    return taken;
}

void FloodPeers::Drop(Peer* peer)
{
    if (peer->fd >= 0) {
        close(peer->fd);
        peer->fd = -1;
    }
    peer->state = State::Idle;
}

void FloodPeers::Begin(Peer* peer, Clock::time_point now)
{
    peer->sent = 0;
    peer->received = 0;
    peer->begun = now;
    peer->nextByte = now + setup.byteEvery;
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counts.begun;
    }
    auto fail = [&] {
        Drop(peer);
        peer->retryAt = now + RetryPause;
        std::lock_guard<std::mutex> lock(mutex);
        ++counts.failed;
    };
    peer->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (peer->fd < 0) {
        fail();
        return;
    }
    // The port is chosen by the connect, for the whole address pair: a bind alone would take
    // it from the source address's range, which thousands of reconnects a second would use up.
    const int on = 1;
    setsockopt(peer->fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(peer->source);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(setup.port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(peer->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        fail();
        return;
    }
    if (connect(peer->fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0) {
        peer->state = State::Open;
        std::lock_guard<std::mutex> lock(mutex);
        ++counts.established;
        ++counts.open;
        return;
    }
    if (errno != EINPROGRESS) {
        fail();
        return;
    }
    peer->state = State::Connecting;
}

void FloodPeers::Ended(Peer* peer, Clock::time_point now)
{
    const float life = MsSince(peer->begun, now);
    const bool slow = peer->slow;
    Drop(peer);
    // Back at once: the server is to see a peer that never gives up.
    peer->retryAt = now;
    std::lock_guard<std::mutex> lock(mutex);
    ++counts.closedByServer;
    --counts.open;
    // Bounded by the connect count; a million lives take 4 MB.
    (slow ? lives.slow : lives.silent).push_back(life);
}

void FloodPeers::Run()
{
    const auto end = Clock::now() + setup.limit;
    std::vector<pollfd> entries;
    std::vector<Peer*> polled;
    entries.reserve(peers.size());
    polled.reserve(peers.size());
    while (!stop && Clock::now() < end) {
        auto now = Clock::now();
        long begun;
        {
            std::lock_guard<std::mutex> lock(mutex);
            begun = counts.begun;
        }
        entries.clear();
        polled.clear();
        for (Peer& peer : peers) {
            if (peer.state == State::Idle && now >= peer.retryAt && begun < setup.maxConnects) {
                Begin(&peer, now);
                ++begun;
            }
            if (peer.state == State::Open && peer.slow && peer.sent < VersionSize &&
                now >= peer.nextByte) {
                if (send(peer.fd, Version + peer.sent, 1, MSG_NOSIGNAL) == 1) {
                    ++peer.sent;
                    std::lock_guard<std::mutex> lock(mutex);
                    ++counts.slowBytes;
                }
                peer.nextByte += setup.byteEvery;
            }
            if (peer.state == State::Connecting) {
                entries.push_back(pollfd{peer.fd, POLLOUT, 0});
                polled.push_back(&peer);
            } else if (peer.state == State::Open) {
                entries.push_back(pollfd{peer.fd, POLLIN, 0});
                polled.push_back(&peer);
            }
        }
        if (entries.empty()) {
            std::this_thread::sleep_for(milliseconds(PollSliceMs));
            continue;
        }
        if (poll(entries.data(), entries.size(), PollSliceMs) < 0) {
            std::this_thread::sleep_for(milliseconds(PollSliceMs));
            continue;
        }
        now = Clock::now();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].revents == 0) {
                continue;
            }
            Peer* peer = polled[i];
            if (peer->state == State::Connecting) {
                int failure = 0;
                socklen_t size = sizeof failure;
                if (getsockopt(peer->fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 ||
                    failure != 0) {
                    Drop(peer);
                    peer->retryAt = now + RetryPause;
                    std::lock_guard<std::mutex> lock(mutex);
                    ++counts.failed;
                    continue;
                }
                peer->state = State::Open;
                std::lock_guard<std::mutex> lock(mutex);
                ++counts.established;
                ++counts.open;
                continue;
            }
            // Whatever the server sends is taken; a close ends the connection. Bounded: a few
            // reads of what has arrived.
            for (int reads = 0; reads < 4; ++reads) {
                char bytes[256];
                const ssize_t got = recv(peer->fd, bytes, sizeof bytes, 0);
                if (got > 0) {
                    const bool wasGreeted = peer->received >= VersionSize;
                    peer->received += static_cast<int>(got);
                    if (!wasGreeted && peer->received >= VersionSize) {
                        std::lock_guard<std::mutex> lock(mutex);
                        ++counts.greeted;
                    }
                    continue;
                }
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    break;
                }
                Ended(peer, now);
                break;
            }
        }
    }
}

}  // namespace stress
