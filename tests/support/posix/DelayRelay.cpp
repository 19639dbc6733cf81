#include "support/posix/DelayRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// On a line with a rate, pieces no larger than a link frame, so that a small message is not
// held behind a large read; without one, as much as a read gives.
const size_t LinePieceBytes = 1460;
const size_t FreePieceBytes = 65536;
// On a line with a rate the relay's own socket buffers stay small: a real link holds little
// more than its queue.
const int LineSocketBufferBytes = 16 * 1024;

sockaddr_in Loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

}  // namespace

DelayRelay::DelayRelay(int targetPort, int delayMsEachWay, int bytesPerSecond, int queueBytes)
    : targetPort(targetPort), delayMs(delayMsEachWay), bytesPerSecond(bytesPerSecond),
      queueBytes(queueBytes)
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

void DelayRelay::Tune(int fd) const
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (bytesPerSecond > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &LineSocketBufferBytes, sizeof LineSocketBufferBytes);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &LineSocketBufferBytes, sizeof LineSocketBufferBytes);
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
        if (target >= 0) {
            Tune(target);  // before connecting: the receive buffer sets the window offered
        }
        sockaddr_in a = Loopback(targetPort);
        if (target < 0 || connect(target, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(viewer);
            if (target >= 0) {
                close(target);
            }
            continue;
        }
        Tune(viewer);
        std::thread up([&] { Pump(viewer, target); });
        Pump(target, viewer);
        up.join();
        close(viewer);
        close(target);
    }
}

// Reads from one end while the queue has room; the writer sends each piece when the line has
// carried it and the delay has passed. Ends when either end closes or the relay stops, and
// then shuts the other direction too.
void DelayRelay::Pump(int from, int to)
{
    struct Piece {
        Clock::time_point due;
        std::vector<uint8_t> bytes;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Piece> queue;
    size_t queued = 0;  // bytes read and not yet sent
    bool ended = false;
    bool failed = false;
    Clock::time_point lineFree = Clock::now();
    const auto delay = std::chrono::milliseconds(delayMs);
    const size_t pieceBytes = bytesPerSecond > 0 ? LinePieceBytes : FreePieceBytes;
    const auto hasRoom = [&] {
        return queueBytes <= 0 || queued + pieceBytes <= size_t(queueBytes);
    };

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
            while (at < piece.bytes.size() && !stopping) {
                const ssize_t n = send(to, piece.bytes.data() + at, piece.bytes.size() - at,
                                       MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                at += static_cast<size_t>(n);
            }
            hold.lock();
            queued -= piece.bytes.size();
            wake.notify_all();
            if (at < piece.bytes.size()) {
                failed = true;
                break;
            }
        }
        shutdown(to, SHUT_WR);
    });

    std::vector<uint8_t> buffer(pieceBytes);
    while (!stopping) {
        {
            // Room in the queue first: the line's backlog is bounded.
            std::unique_lock<std::mutex> hold(lock);
            wake.wait_for(hold, std::chrono::milliseconds(100),
                          [&] { return failed || stopping || hasRoom(); });
            if (failed) {
                break;
            }
            if (!hasRoom()) {
                continue;
            }
        }
        pollfd p{from, POLLIN, 0};
        const int ready = poll(&p, 1, 100);
        if (ready == 0) {
            continue;
        }
        const ssize_t n = ready > 0 ? recv(from, buffer.data(), buffer.size(), 0) : -1;
        if (n <= 0) {
            break;
        }
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> hold(lock);
        // The piece goes onto the line once the line is free, takes n / rate to cross it,
        // and arrives delayMs later.
        Clock::duration onLine{0};
        if (bytesPerSecond > 0) {
            onLine = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double(n) / bytesPerSecond));
        }
        lineFree = std::max(lineFree, now) + onLine;
        queue.push_back({lineFree + delay, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
        queued += size_t(n);
        int peak = peakQueued.load();
        while (int(queued) > peak && !peakQueued.compare_exchange_weak(peak, int(queued))) {
        }
        wake.notify_all();
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        ended = true;
        wake.notify_all();
    }
    writer.join();
    shutdown(from, SHUT_RD);
}

}  // namespace testsupport
