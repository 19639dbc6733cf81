#ifndef VTS_FUZZ_FUZZSUPPORT_H
#define VTS_FUZZ_FUZZSUPPORT_H

// Helpers shared by the fuzz targets: a reader over the input bytes, a check that aborts with a
// message (libFuzzer then keeps the input as a crash), a private store folder, and the viewer's
// end of a loopback connection kept as a plain socket handle so that the end of the stream is
// seen at once (TcpSocket would wait out its time limit on a closed peer).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/socket.h>

#include "net/TcpSocket.h"
#include "platform/Socket.h"
#include "support/Environment.h"

// The sanitizers' allocation hooks, where a sanitizer is linked in.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t),
    void (*free_hook)(const volatile void*)) __attribute__((weak));

#define FUZZ_CHECK(condition, ...)                                                       \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                           \
            std::fprintf(stderr, "\n");                                                  \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace fuzzsupport {

// Takes values from the front of the input; past its end every value reads as zero.
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t U8() { return position < size ? data[position++] : 0; }
    uint16_t U16()
    {
        const uint16_t high = U8();
        return static_cast<uint16_t>((high << 8) | U8());
    }
    uint32_t U32()
    {
        const uint32_t high = U16();
        return (high << 16) | U16();
    }
    // A value in [0, bound), bound > 0.
    uint32_t Below(uint32_t bound) { return bound <= 256 ? U8() % bound : U32() % bound; }
    // Up to n bytes; fewer at the end of the input.
    std::vector<uint8_t> Bytes(size_t n)
    {
        const size_t take = std::min(n, Remaining());
        std::vector<uint8_t> out(data + position, data + position + take);
        position += take;
        return out;
    }
    size_t Remaining() const { return size - position; }
    bool AtEnd() const { return position >= size; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// Blocks the process still holds. libFuzzer checks for leaks after every input that allocated
// more than it freed; a thread of the connection frees its record just after the iteration
// has ended, so those inputs would all look like leaks. SettleAllocations waits (a little) for
// such frees, so that a check that does run finds a real leak.
inline std::atomic<long>& OutstandingAllocations()
{
    static std::atomic<long> count(0);
    return count;
}

inline void CountMalloc(const volatile void*, size_t)
{
    OutstandingAllocations().fetch_add(1, std::memory_order_relaxed);
}

inline void CountFree(const volatile void*)
{
    OutstandingAllocations().fetch_sub(1, std::memory_order_relaxed);
}

inline void InstallAllocationCounter()
{
    if (&__sanitizer_install_malloc_and_free_hooks != nullptr) {
        __sanitizer_install_malloc_and_free_hooks(&CountMalloc, &CountFree);
    }
}

// Waits up to limitMs until no more blocks are held than at level.
inline void SettleAllocations(long level, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (OutstandingAllocations().load(std::memory_order_relaxed) > level &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
}

// A folder of this process alone for VTS_HOME (store, control socket), removed at exit.
inline const std::string& PrivateHome()
{
    struct Home {
        Home()
        {
            const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
            path = (std::filesystem::temp_directory_path() /
                    ("vts-fuzz-home-" + std::to_string(stamp)))
                       .string();
            std::filesystem::create_directories(path);
        }
        ~Home()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
        std::string path;
    };
    static Home home;
    return home.path;
}

// The host settings every target runs with: a small virtual screen, no input log, a private
// store, no log output.
inline void SetUpHostEnvironment(const char* screen = "virtual:64x48x16")
{
    testsupport::SetEnvironment("VTS_SCREEN", std::string(screen));
    testsupport::SetEnvironment("VTS_HOME", PrivateHome());
    testsupport::SetEnvironment("VTS_INPUT_LOG", std::nullopt);
    testsupport::SetEnvironment("VTS_LOG", std::nullopt);
    SocketLibraryStart();
}

// Sends everything; false when the peer has gone.
inline bool SendRaw(SocketHandle socket, const uint8_t* data, size_t length)
{
    size_t sent = 0;
    while (sent < length) {
        const size_t chunk = std::min<size_t>(length - sent, 1 << 20);
        const int32 n = SocketSend(socket, data + sent, static_cast<int32>(chunk));
        if (n < 0) {
            if (SocketLastError() == SocketTryAgain) {
                continue;
            }
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Exactly length bytes within timeoutMs for each piece; false on time-out or end of stream.
inline bool ReceiveRaw(SocketHandle socket, uint8_t* buffer, size_t length, int32 timeoutMs)
{
    size_t received = 0;
    while (received < length) {
        if (SocketWaitReadable(socket, timeoutMs) != 1) {
            return false;
        }
        const int32 n =
            SocketReceive(socket, buffer + received, static_cast<int32>(length - received));
        if (n < 0 && SocketLastError() == SocketTryAgain) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        received += static_cast<size_t>(n);
    }
    return true;
}

// The viewer has said all it will: the server reads the end of the stream after the last byte,
// while the viewer can still read what comes back.
inline void CloseSending(SocketHandle socket)
{
    ::shutdown(static_cast<int>(socket), SHUT_WR);
}

// Everything until the peer closes (or nothing arrives for timeoutMs, which a caller treats as
// a hang).
inline bool DrainUntilClosed(SocketHandle socket, std::vector<uint8_t>* out, int32 timeoutMs)
{
    uint8_t chunk[65536];
    for (;;) {
        if (SocketWaitReadable(socket, timeoutMs) != 1) {
            return false;
        }
        const int32 n = SocketReceive(socket, chunk, sizeof chunk);
        if (n < 0 && SocketLastError() == SocketTryAgain) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
}

// The listener side of every connection the target makes, for the whole process.
class LoopbackListener {
public:
    LoopbackListener() { listening = listener.Listen(0); }

    // Connects a viewer on 127.0.0.1 and accepts the server's end, as the listener thread
    // gets it. False, with nothing left open, when either step fails.
    bool Connect(SocketHandle* viewer, TcpSocket** server)
    {
        *viewer = SocketNone;
        *server = nullptr;
        if (!listening) {
            return false;
        }
        SocketHandle connecting = SocketCreateStream();
        if (connecting == SocketNone) {
            return false;
        }
        if (!SocketConnect(connecting, 0x7F000001u, static_cast<uint16>(listener.LocalPort()))) {
            SocketClose(connecting);
            return false;
        }
        SocketSetNoDelay(connecting);
        TcpSocket* accepted = listener.Accept();
        if (accepted == nullptr) {
            SocketClose(connecting);
            return false;
        }
        *viewer = connecting;
        *server = accepted;
        return true;
    }

private:
    TcpSocket listener;
    bool listening = false;
};

inline uint16_t BigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t BigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace fuzzsupport

#endif
