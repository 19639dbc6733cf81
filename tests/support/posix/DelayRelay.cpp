#include "support/posix/DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

}  // namespace

DelayRelay::DelayRelay(int targetPort, int delayMsEachWay) : targetPort(targetPort), delayMs(delayMsEachWay)
{
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(0);
    socklen_t size = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        return;
    }
    port = ntohs(a.sin_port);
    server = std::thread([this] { Serve(); });
}

DelayRelay::~DelayRelay()
{
    stopping = true;
    if (listener >= 0) {
        shutdown(listener, SHUT_RDWR);
    }
    if (server.joinable()) {
        server.join();
    }
    if (listener >= 0) {
        close(listener);
    }
}

void DelayRelay::Serve()
{
    while (!stopping) {
        pollfd p{listener, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int viewer = accept(listener, nullptr, nullptr);
        if (viewer < 0) {
            continue;
        }
        const int target = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(targetPort);
        if (target < 0 || connect(target, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(viewer);
            if (target >= 0) {
                close(target);
            }
            continue;
        }
        const int one = 1;
        setsockopt(viewer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(target, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::thread up([&] { Pump(viewer, target); });
        Pump(target, viewer);
        up.join();
        close(viewer);
        close(target);
    }
}

// Reads from one end and writes each piece to the other delayMs after it came. Ends when
// either end closes or the relay stops, and then shuts the other direction too.
void DelayRelay::Pump(int from, int to)
{
    struct Piece {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Piece> queue;
    bool ended = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait_for(hold, std::chrono::milliseconds(50),
                          [&] { return ended || !queue.empty(); });
            if (queue.empty()) {
                if (ended || stopping) {
                    break;
                }
                continue;
            }
            Piece piece = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            std::this_thread::sleep_until(piece.due);
            size_t at = 0;
            while (at < piece.bytes.size()) {
                const ssize_t n = send(to, piece.bytes.data() + at, piece.bytes.size() - at,
                                       MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                at += static_cast<size_t>(n);
            }
            hold.lock();
            if (at < piece.bytes.size()) {
                break;
            }
        }
        shutdown(to, SHUT_WR);
    });
    std::vector<uint8_t> buffer(65536);
    while (!stopping) {
        pollfd p{from, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready == 0) {
            continue;
        }
        const ssize_t n = ready > 0 ? recv(from, buffer.data(), buffer.size(), 0) : -1;
        if (n <= 0) {
            break;
        }
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back({Clock::now() + std::chrono::milliseconds(delayMs),
                         std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
        wake.notify_one();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        wake.notify_one();
    }
    writer.join();
    shutdown(from, SHUT_RD);
}

}  // namespace testsupport
