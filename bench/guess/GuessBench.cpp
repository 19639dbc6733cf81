// vts_guess_bench: how many password guesses an attacker on the loopback gets from vtswce.
//
// Starts the server of the build tree with a password, then for a bounded time runs parallel
// guessers that connect, answer the challenge wrongly and start again, as fast as the server
// lets them. A response is only a guess when the server judged it; a refused one hears the same
// failure unjudged, so the judged ones are counted from the server's log ("authentication
// failed"), which is read as it grows. Meanwhile a viewer with the right password comes from
// another loopback address every few seconds and its time to get in is recorded.
//
// With --rotate every connection comes from a different loopback address (127.1.x.y): what an
// attacker who holds many addresses gets, which a throttle per address cannot slow down.
//
//   vts_guess_bench [--seconds N] [--parallel K] [--rotate]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/VncAuth.h"
#include "support/Process.h"
#include "support/ServerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const int MaxSeconds = 1800;
const int MaxParallel = 64;
const int IoTimeoutMs = 5000;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One loopback connection from a chosen source address; every wait is bounded.
class Connection {
public:
    Connection(uint32_t source, int port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<uint16_t>(port));
        remote.sin_addr.s_addr = htonl(0x7F000001u);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~Connection()
    {
        if (fd >= 0)
            close(fd);
    }
    bool Open() const { return fd >= 0; }

    bool Send(const void* data, size_t size)
    {
        return fd >= 0 && send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    // False when the peer closed or was silent for IoTimeoutMs.
    bool Receive(void* data, size_t size)
    {
        size_t done = 0;
        while (fd >= 0 && done < size) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, IoTimeoutMs) <= 0)
                return false;
            ssize_t n = recv(fd, static_cast<char*>(data) + done, size - done, 0);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return done == size;
    }

private:
    int fd = -1;
};

uint32_t BigEndian32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

enum class Outcome { NoConnection, RefusedAtGreeting, Answered, Admitted, Broken };

// One attempt; password empty: a wrong answer (zero bytes) instead of the encrypted challenge.
Outcome Attempt(uint32_t source, int port, const char* password)
{
    Connection c(source, port);
    if (!c.Open())
        return Outcome::NoConnection;
    uint8_t version[12];
    if (!c.Receive(version, 12) || !c.Send("RFB 003.003\n", 12))
        return Outcome::Broken;
    uint8_t word[4];
    if (!c.Receive(word, 4))
        return Outcome::RefusedAtGreeting;
    if (BigEndian32(word) != 2)
        return Outcome::Broken;
    uint8_t challenge[16];
    if (!c.Receive(challenge, 16))
        return Outcome::Broken;
    if (password != nullptr) {
        EncryptChallenge(challenge, password);
    } else {
        std::memset(challenge, 0, sizeof challenge);
    }
    if (!c.Send(challenge, 16) || !c.Receive(word, 4))
        return Outcome::Broken;
    if (BigEndian32(word) != 0)
        return Outcome::Answered;
    uint8_t init[28];
    const uint8_t shared = 1;
    return c.Send(&shared, 1) && c.Receive(init, 28) ? Outcome::Admitted : Outcome::Broken;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    int seconds = 75;
    int parallel = 8;
    bool rotate = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atoi(argv[++i]);
        } else if (a == "--parallel" && i + 1 < argc) {
            parallel = std::atoi(argv[++i]);
        } else if (a == "--rotate") {
            rotate = true;
        } else {
            std::fprintf(stderr, "usage: %s [--seconds N] [--parallel K] [--rotate]\n", argv[0]);
            return 2;
        }
    }
    seconds = std::clamp(seconds, 1, MaxSeconds);
    parallel = std::clamp(parallel, 1, MaxParallel);

    testsupport::TempDir logs;
    const std::string logPath = logs.Path() + "/server.log";
    // A port found free can be taken by someone else before the server binds it: try again.
    std::unique_ptr<testsupport::ServerProcess> started;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = std::make_unique<testsupport::ServerProcess>(
            "virtual:64x48x16",
            std::map<std::string, std::string>{{"VTS_LOG", logPath}, {"VTS_LOG_LEVEL", "9"}});
        if (!started->Start({"-m=100"})) {
            std::fprintf(stderr, "vtswce did not start: %s\n",
                         started->Server() ? started->Server()->Output().c_str() : "");
            started.reset();
        }
    }
    if (!started)
        return 1;
    testsupport::ServerProcess& server = *started;
    if (server.Ctl({"password"}, "secret\nsecret\n").exitCode != 0) {
        std::fprintf(stderr, "vtsctl password failed\n");
        return 1;
    }
    const int port = server.Port();

    std::atomic<bool> stop{false};
    std::atomic<long> attempts{0}, refusedAtGreeting{0}, answered{0}, broken{0}, admitted{0};
    std::atomic<uint32_t> nextSource{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);

    std::vector<std::thread> guessers;
    for (int t = 0; t < parallel; ++t) {
        guessers.emplace_back([&] {
            // Bounded in count as well as in time.
            for (long i = 0; i < 100000000L && !stop.load() && Clock::now() < end; ++i) {
                const uint32_t n = nextSource.fetch_add(1);
                const uint32_t source =
                    rotate ? 0x7F010000u + 1 + n % 0xFFFE : 0x7F000001u;  // 127.1.x.y or 127.0.0.1
                ++attempts;
                switch (Attempt(source, port, nullptr)) {
                case Outcome::RefusedAtGreeting:
                    ++refusedAtGreeting;
                    break;
                case Outcome::Answered:
                    ++answered;
                    break;
                case Outcome::Admitted:
                    ++admitted;
                    break;
                default:
                    ++broken;
                    std::this_thread::sleep_for(milliseconds(10));
                    break;
                }
            }
        });
    }

    // The right viewer from 127.0.0.2, and the log read as it grows.
    struct Sample {
        double at;
        size_t judged;
    };
    std::vector<Sample> samples;
    std::vector<double> entryMs;
    int viewerFailures = 0;
    auto nextViewer = start + milliseconds(2500);
    std::string log;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(100));
        {
            std::ifstream in(logPath);
            log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        const size_t judged = Count(log, "authentication failed\n");
        if (samples.empty() || samples.back().judged != judged)
            samples.push_back({SecondsSince(start), judged});
        if (Clock::now() >= nextViewer) {
            const auto before = Clock::now();
            if (Attempt(0x7F000002u, port, "secret") == Outcome::Admitted) {
                entryMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before)
                                      .count());
            } else {
                ++viewerFailures;
            }
            nextViewer = Clock::now() + milliseconds(5000);
        }
    }
    stop = true;
    for (std::thread& t : guessers)
        t.join();
    const double elapsed = SecondsSince(start);
    {
        std::ifstream in(logPath);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t judged = Count(log, "authentication failed\n");
    const size_t refusedLogged = Count(log, " refused after ");

    std::printf("attacker: %s, %d parallel connections, %.1f s\n",
                rotate ? "a new loopback address for every connection" : "one address (127.0.0.1)",
                parallel, elapsed);
    std::printf("  connections tried          %ld (%.1f/s)\n", attempts.load(),
                attempts.load() / elapsed);
    std::printf("  closed after the greeting  %ld\n", refusedAtGreeting.load());
    std::printf("  answered with a failure    %ld\n", answered.load());
    std::printf("  admitted                   %ld\n", admitted.load());
    std::printf("  broken off                 %ld\n", broken.load());
    std::printf("  guesses judged (server)    %zu (%.3f/s)\n", judged, judged / elapsed);
    std::printf("  refusals logged (server)   %zu\n", refusedLogged);
    if (!rotate && judged >= 5 && samples.size() > 1) {
        double fifthAt = 0;
        for (const Sample& s : samples) {
            if (s.judged >= 5) {
                fifthAt = s.at;
                break;
            }
        }
        std::printf("  after the first five       %zu guesses in %.1f s (%.4f/s)\n", judged - 5,
                    elapsed - fifthAt, (judged - 5) / std::max(elapsed - fifthAt, 0.001));
        std::printf("  judged guesses over time  ");
        for (const Sample& s : samples)
            std::printf(" %zu@%.1fs", s.judged, s.at);
        std::printf("\n");
    }
    if (!entryMs.empty()) {
        std::sort(entryMs.begin(), entryMs.end());
        std::printf("viewer with the right password from 127.0.0.2: %zu admitted, %d failed, "
                    "time to get in median %.1f ms, worst %.1f ms\n",
                    entryMs.size(), viewerFailures, entryMs[entryMs.size() / 2], entryMs.back());
    } else {
        std::printf("viewer with the right password from 127.0.0.2: none admitted, %d failed\n",
                    viewerFailures);
    }
    return 0;
}
