// vts_stress_bench: runs the attacks a careless network or an attacker makes against a
// running server and shows what they cost everyone else. For each attack it prints, before,
// during and after: how long a real viewer takes to get in, the updates per second of a viewer
// that was connected all along, and (with the server's process id) its threads, descriptors
// and memory. A soak of connect, handshake, update and disconnect cycles shows whether those
// stay flat. Every loop is bounded in count and in time; the traffic goes to the loopback only
// (a device is reached through a relay on a loopback port). The flood brings a thousand and
// more peers from hundreds of loopback addresses at once, against the one table of pending
// connections, while a real viewer from an address of its own keeps trying to get in.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FloodPeers.h"
#include "OptionList.h"
#include "auth/VncAuth.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"
#include "support/SourceAddress.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::RfbTestClient;
using wirebench::Split;

const char Usage[] =
    "usage: vts_stress_bench (--start VTSWCE [--args 'OPTIONS'] [--screen SETTING] | --connect PORT\n"
    "                        [--pid N]) [--password P] [--attacks LIST] [--soak N] ...\n"
    "  --start VTSWCE   run this vtswce on a free loopback port with a private VTS_HOME\n"
    "  --args OPTIONS   its command line (default: -m=100)\n"
    "  --screen SETTING its VTS_SCREEN (default: virtual:800x480x16)\n"
    "  --server-log F   its VTS_LOG (level 8: refusals and failures); default none\n"
    "  --server-output F  where its own output goes when it ends (a sanitizer's reports)\n"
    "  --connect PORT   a server already listening on 127.0.0.1:PORT (a relay for a device)\n"
    "  --pid N          that server's process, for threads, descriptors and memory\n"
    "  --password P     the server's password, if it has one\n"
    "  --no-steady      without the viewer that asks for updates all the time\n"
    "  --attacks LIST   comma-separated: flood,stalled,silent,slow,vanishing,burst,soak\n"
    "                   (default all, in that order)\n"
    "  --stalled N --silent N --slow N --vanishing N --burst N   how many peers (30,12,12,500,200)\n"
    "  --encoding E     what the stalled viewers ask for: raw, hextile or zrle (default raw)\n"
    "  --soak N         soak cycles (default 10000)\n"
    "  --flood-addresses N  attacking addresses (default 250)\n"
    "  --flood-silent N     silent peers per address (default 4)\n"
    "  --flood-slow N       slow-byte peers per address, one byte every 500 ms (default 1)\n"
    "  --flood-seconds N    how long the flood lasts at least (default 30, at most 150)\n"
    "  --flood-tries N      the viewer's tries in each phase (default 20)\n";

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What /proc says about the server; all -1 when its process is unknown.
struct ProcessFigures {
    long threads = -1;
    long descriptors = -1;
    long residentKb = -1;
    long peakKb = -1;  // VmHWM: the most resident since the last ResetPeak (or the start)
};

ProcessFigures Measure(int pid)
{
    ProcessFigures figures;
    if (pid <= 0) {
        return figures;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            figures.threads = std::atol(line.c_str() + 8);
        } else if (line.rfind("VmRSS:", 0) == 0) {
            figures.residentKb = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            figures.peakKb = std::atol(line.c_str() + 6);
        }
    }
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
        ++count;
    }
    if (!error) {
        figures.descriptors = count;
    }
    return figures;
}

// Starts the server's VmHWM afresh from its resident memory now, so that each attack's peak is
// its own; false when the kernel does not let us (another user's process).
bool ResetPeak(int pid)
{
    if (pid <= 0) {
        return false;
    }
    std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The soft limit of open files of a process, from /proc; -1 when unknown.
long OpenFileLimit(int pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            return std::atol(line.c_str() + 14);
        }
    }
    return -1;
}

// Raises this process's soft limit of open files to want, as far as the hard limit allows; a
// server we start inherits it. The soft limit in force after.
long RaiseOpenFiles(long want)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return -1;
    }
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<long>(limit.rlim_cur) < want) {
        rlim_t target = static_cast<rlim_t>(want);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < target) {
            target = limit.rlim_max;
        }
        limit.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1L << 30 : static_cast<long>(limit.rlim_cur);
}

// How a child of ours ended, without reaping it; empty while it runs.
std::string EndOf(int pid)
{
    siginfo_t info{};
    if (pid <= 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        return {};
    }
    char text[64];
    if (info.si_code == CLD_EXITED) {
        std::snprintf(text, sizeof text, "exited with %d", info.si_status);
    } else {
        std::snprintf(text, sizeof text, "killed by signal %d%s", info.si_status,
                      info.si_code == CLD_DUMPED ? " (core dumped)" : "");
    }
    return text;
}

std::string Megabytes(long kb)
{
    char text[32] = "-";
    if (kb >= 0) {
        std::snprintf(text, sizeof text, "%.1f", kb / 1024.0);
    }
    return text;
}

// Counts the sanitizers' reports in the server's output and keeps the output in path, if any.
void ReportOutput(const std::string& output, const std::string& path)
{
    if (!path.empty()) {
        std::ofstream(path, std::ios::binary) << output;
    }
    auto count = [&](const char* text) {
        long n = 0;
        for (size_t at = output.find(text); at != std::string::npos;
             at = output.find(text, at + 1)) {
            ++n;
        }
        return n;
    };
    std::printf("\nserver output: %zu bytes; AddressSanitizer errors %ld, LeakSanitizer reports "
                "%ld, ThreadSanitizer warnings %ld, runtime errors %ld\n",
                output.size(), count("ERROR: AddressSanitizer"), count("ERROR: LeakSanitizer"),
                count("WARNING: ThreadSanitizer"), count("runtime error:"));
}

struct Settings {
    int port = 0;
    int pid = 0;
    std::string password;
    std::map<std::string, int> counts{
        {"stalled", 30}, {"silent", 12}, {"slow", 12}, {"vanishing", 500}, {"burst", 200}};
    int soakCycles = 10000;
    int32_t encoding = 0;  // of the stalled viewers
    int floodAddresses = 250;
    int floodSilent = 4;
    int floodSlow = 1;
    int floodSeconds = 30;
    int floodTries = 20;
};

// How long a fresh viewer takes from connect to ServerInit; negative when it did not get in
// within the client's limits (5 s per read). source 0: the plain loopback address.
double JoinMs(const Settings& settings, uint32_t source = 0)
{
    RfbTestClient viewer;
    auto start = Clock::now();
    if (!viewer.ConnectFrom(source, settings.port) || !viewer.Handshake(settings.password)) {
        return -1;
    }
    return MsBetween(start, Clock::now());
}

// A viewer connected before the attacks, asking for one whole-screen update after another on
// its own thread; the times of its updates give the rate in any period.
class SteadyViewer {
public:
    // Without active there is no such viewer: its rate reads 0.
    SteadyViewer(const Settings& settings, bool active)
    {
        if (!active) {
            connected = true;
            return;
        }
        if (!client.Connect(settings.port) || !client.Handshake(settings.password) ||
            !client.SendSetEncodings({0})) {
            return;
        }
        connected = true;
        thread = std::thread([this] {
            while (!stop) {
                if (!client.SendFullUpdateRequest(false) || !client.ReadUpdate(5000)) {
                    lost = true;
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex);
                times.push_back(Clock::now());
            }
        });
    }
    ~SteadyViewer()
    {
        stop = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    bool Connected() const { return connected; }
    bool Lost() const { return lost; }

    double UpdatesPerSecond(Clock::time_point from, Clock::time_point to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        long n = std::count_if(times.begin(), times.end(),
                               [&](Clock::time_point t) { return t >= from && t < to; });
        return n * 1000.0 / MsBetween(from, to);
    }

private:
    RfbTestClient client;
    bool connected = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

struct Phase {
    std::string name;
    std::vector<double> joins;
    double updatesPerSecond = 0;
    ProcessFigures figures;
};

std::string JoinText(std::vector<double> joins)
{
    std::vector<double> in;
    int failed = 0;
    for (double ms : joins) {
        if (ms < 0) {
            ++failed;
        } else {
            in.push_back(ms);
        }
    }
    char text[64];
    if (in.empty()) {
        std::snprintf(text, sizeof text, "none of %zu", joins.size());
        return text;
    }
    std::sort(in.begin(), in.end());
    std::snprintf(text, sizeof text, "%.1f / %.1f", in[in.size() / 2], in.back());
    std::string result = text;
    if (failed > 0) {
        result += " (" + std::to_string(failed) + " failed)";
    }
    return result;
}

std::string Figure(long value)
{
    return value < 0 ? std::string("-") : std::to_string(value);
}

void PrintPhases(const std::vector<Phase>& phases)
{
    std::printf("| phase | viewer gets in, ms (median / max) | updates/s of the connected viewer | threads | descriptors | RSS MB | HWM MB |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|\n");
    for (const Phase& p : phases) {
        std::printf("| %s | %s | %.1f | %s | %s | %s | %s |\n", p.name.c_str(),
                    JoinText(p.joins).c_str(), p.updatesPerSecond,
                    Figure(p.figures.threads).c_str(), Figure(p.figures.descriptors).c_str(),
                    Megabytes(p.figures.residentKb).c_str(), Megabytes(p.figures.peakKb).c_str());
    }
    std::fflush(stdout);
}

// One phase: a few join probes spread over period, the steady viewer's rate over it and the
// server's figures at its end (the largest thread and descriptor counts seen).
Phase MeasurePhase(const std::string& name, const Settings& settings, SteadyViewer* steady,
                   milliseconds period, int probes = 3)
{
    Phase phase;
    phase.name = name;
    auto start = Clock::now();
    auto step = period / std::max(probes, 1);
    for (int i = 0; i < probes; ++i) {
        auto next = start + step * (i + 1);
        // Measured before the probe, whose own connection would be counted otherwise.
        ProcessFigures now = Measure(settings.pid);
        phase.joins.push_back(JoinMs(settings));
        phase.figures.threads = std::max(phase.figures.threads, now.threads);
        phase.figures.descriptors = std::max(phase.figures.descriptors, now.descriptors);
        phase.figures.residentKb = std::max(phase.figures.residentKb, now.residentKb);
        phase.figures.peakKb = std::max(phase.figures.peakKb, now.peakKb);
        std::this_thread::sleep_until(next);
    }
    phase.updatesPerSecond = steady->UpdatesPerSecond(start, Clock::now());
    return phase;
}

// Waits, at most limit, until the server's descriptors are back to baseline (or, without a
// process id, for the whole limit).
void Settle(const Settings& settings, long baselineDescriptors, milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        ProcessFigures now = Measure(settings.pid);
        if (settings.pid > 0 && now.descriptors <= baselineDescriptors) {
            return;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// A viewer that stops reading, as one that walks out of WiFi range: a plain socket with a
// small receive buffer (so that the kernel holds little on its behalf), which handshakes and
// then asks for whole-screen updates it never reads.
class StalledViewer {
public:
    bool Start(const Settings& settings)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return false;
        }
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(settings.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            return false;
        }
        uint8_t version[12], security[4], head[24], name[4];
        if (!Read(version, 12) || !Write("RFB 003.003\n", 12) || !Read(security, 4)) {
            return false;
        }
        if (security[3] == 2) {
            uint8_t challenge[16], result[4];
            if (!Read(challenge, 16)) {
                return false;
            }
            EncryptChallenge(challenge, settings.password.c_str());
            if (!Write(challenge, 16) || !Read(result, 4) || result[3] != 0) {
                return false;
            }
        }
        const uint8_t shared = 1;
        if (!Write(&shared, 1) || !Read(head, 24) || !Read(name, 4)) {
            return false;
        }
        // SetEncodings with the one encoding asked for, then the requests.
        const uint32_t e = static_cast<uint32_t>(settings.encoding);
        std::vector<uint8_t> requests = {2, 0, 0, 1, static_cast<uint8_t>(e >> 24),
                                         static_cast<uint8_t>(e >> 16),
                                         static_cast<uint8_t>(e >> 8), static_cast<uint8_t>(e)};
        for (int r = 0; r < 100; ++r) {
            const uint8_t request[10] = {3, 0, 0, 0, 0, 0, head[0], head[1], head[2], head[3]};
            requests.insert(requests.end(), request, request + sizeof request);
        }
        return Write(requests.data(), requests.size());
    }
    ~StalledViewer()
    {
        if (fd >= 0) {
            close(fd);
        }
    }

private:
    bool Read(uint8_t* buffer, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 5000) != 1) {
                return false;
            }
            ssize_t n = recv(fd, buffer + done, length - done, 0);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool Write(const void* data, size_t length)
    {
        return send(fd, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }

    int fd = -1;
};

// Peers that hold a connection open in some bad way until released; each kind is bounded.
class Crowd {
public:
    ~Crowd() { Release(); }
    void Release()
    {
        stop = true;
        for (auto& t : threads) {
            if (t.joinable()) {
                t.join();
            }
        }
        threads.clear();
        clients.clear();
        stalledViewers.clear();
    }

    int Stalled(const Settings& settings, int count)
    {
        int stalled = 0;
        for (int i = 0; i < count; ++i) {
            auto viewer = std::make_unique<StalledViewer>();
            if (viewer->Start(settings)) {
                ++stalled;
            }
            stalledViewers.push_back(std::move(viewer));
        }
        return stalled;
    }

    // Connect and say nothing.
    int Silent(const Settings& settings, int count)
    {
        int connected = 0;
        for (int i = 0; i < count; ++i) {
            auto client = std::make_unique<RfbTestClient>();
            if (client->Connect(settings.port)) {
                ++connected;
            }
            clients.push_back(std::move(client));
        }
        return connected;
    }

    // Connect and send the version one byte every 4.5 s, for at most limit.
    int Slow(const Settings& settings, int count, milliseconds limit)
    {
        int connected = Silent(settings, count);
        threads.emplace_back([this, limit] {
            const char version[] = "RFB 003.003\n";
            auto end = Clock::now() + limit;
            int sent = 0;
            while (!stop && Clock::now() < end && sent < 12) {
                for (auto& client : clients) {
                    client->Send(version + sent, 1);
                }
                ++sent;
                for (int i = 0; i < 45 && !stop; ++i) {
                    std::this_thread::sleep_for(milliseconds(100));
                }
            }
        });
        return connected;
    }

    // Connect and close at once, at about rate per second, count times in all.
    void Vanishing(const Settings& settings, int count, int ratePerSecond)
    {
        threads.emplace_back([this, &settings, count, ratePerSecond] {
            auto start = Clock::now();
            for (int i = 0; i < count && !stop; ++i) {
                RfbTestClient client;
                client.Connect(settings.port);
                client.Close();
                std::this_thread::sleep_until(start + milliseconds(i * 1000 / ratePerSecond));
            }
        });
    }

private:
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<RfbTestClient>> clients;
    std::vector<std::unique_ptr<StalledViewer>> stalledViewers;
};

// The whole of one attack: before, during (the crowd in place), after (the crowd gone, or,
// for attacks the server must end itself, still there).
void RunHeldAttack(const std::string& title, const Settings& settings, SteadyViewer* steady,
                   const std::function<void(Crowd*)>& start, milliseconds warmUp,
                   milliseconds hold, bool afterWithCrowd)
{
    std::printf("\n### %s\n\n", title.c_str());
    ResetPeak(settings.pid);
    std::vector<Phase> phases;
    phases.push_back(MeasurePhase("before", settings, steady, milliseconds(2000)));
    const long baseline = phases.back().figures.descriptors;
    Crowd crowd;
    auto begun = Clock::now();
    start(&crowd);
    std::this_thread::sleep_for(warmUp);
    phases.push_back(MeasurePhase("during", settings, steady, milliseconds(3000)));
    if (afterWithCrowd) {
        std::this_thread::sleep_until(begun + hold);
        phases.push_back(MeasurePhase("after (peers still connected)", settings, steady,
                                      milliseconds(2000)));
        crowd.Release();
    } else {
        crowd.Release();
        Settle(settings, baseline, milliseconds(6000));
        phases.push_back(MeasurePhase("after", settings, steady, milliseconds(2000)));
    }
    PrintPhases(phases);
}

void RunBurst(const Settings& settings, SteadyViewer* steady, int count)
{
    std::printf("\n### burst: %d viewers connecting at once\n\n", count);
    ResetPeak(settings.pid);
    std::vector<Phase> phases;
    phases.push_back(MeasurePhase("before", settings, steady, milliseconds(2000)));
    const long baseline = phases.back().figures.descriptors;

    std::atomic<bool> release{false};
    std::vector<double> greetedMs(count, -1);
    std::vector<double> inMs(count, -1);
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            RfbTestClient client;
            if (!client.Connect(settings.port)) {
                return;
            }
            char version[12];
            // Held off viewers wait until the first ones leave, which is after the probes of
            // the phase below (each waits up to 5 s per read when it cannot get in).
            if (!client.Receive(version, sizeof version, 60000)) {
                return;
            }
            greetedMs[i] = MsBetween(start, Clock::now());
            uint32_t security = 0;
            const uint8_t shared = 1;
            if (client.SendVersion() && client.ReadUint32(&security) &&
                (security == 1 || (security == 2 && client.AnswerChallenge(settings.password) &&
                                   client.ReadUint32(&security) && security == 0)) &&
                client.Send(&shared, 1) && client.ReadServerInit()) {
                inMs[i] = MsBetween(start, Clock::now());
            }
            // Bounded: the main thread releases after a few seconds.
            while (!release) {
                std::this_thread::sleep_for(milliseconds(20));
            }
        });
    }
    std::this_thread::sleep_for(milliseconds(1000));
    phases.push_back(MeasurePhase("during", settings, steady, milliseconds(3000)));
    auto counted = [](const std::vector<double>& v, double within) {
        return std::count_if(v.begin(), v.end(), [&](double ms) { return ms >= 0 && ms <= within; });
    };
    double lastGreeting = 0;
    for (double ms : greetedMs) {
        if (ms <= 5000) {
            lastGreeting = std::max(lastGreeting, ms);
        }
    }
    long greetedAtOnce = counted(greetedMs, 5000);
    long inAtOnce = counted(inMs, 5000);
    const double releasedMs = MsBetween(start, Clock::now());
    release = true;
    for (auto& t : threads) {
        t.join();
    }
    long greetedAll = counted(greetedMs, 1e9);
    double lastAfterRelease = 0;
    for (double ms : greetedMs) {
        lastAfterRelease = std::max(lastAfterRelease, ms - releasedMs);
    }
    Settle(settings, baseline, milliseconds(6000));
    phases.push_back(MeasurePhase("after", settings, steady, milliseconds(2000)));
    PrintPhases(phases);
    std::printf("\ngreeted within 5 s: %ld of %d, through ServerInit within 5 s: %ld, the last of "
                "them after %.0f ms; greeted in all, the rest once the first had left: %ld, the "
                "last %.0f ms after they left\n",
                greetedAtOnce, count, inAtOnce, lastGreeting, greetedAll, lastAfterRelease);
}

void RunSoak(const Settings& settings, int cycles)
{
    std::printf("\n### soak: %d cycles of connect, handshake, update, disconnect\n\n", cycles);
    std::printf("| cycles | failed | ms per cycle | threads | descriptors | RSS MB | HWM MB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
    ResetPeak(settings.pid);
    auto row = [&](int done, int failed, double msPerCycle) {
        ProcessFigures f = Measure(settings.pid);
        std::printf("| %d | %d | %.2f | %s | %s | %s | %s |\n", done, failed, msPerCycle,
                    Figure(f.threads).c_str(), Figure(f.descriptors).c_str(),
                    Megabytes(f.residentKb).c_str(), Megabytes(f.peakKb).c_str());
        std::fflush(stdout);
    };
    row(0, 0, 0);
    const int step = std::max(cycles / 10, 1);
    int failed = 0;
    auto stepStart = Clock::now();
    // Bounded in time as well: a server that stops answering ends the soak within minutes.
    auto end = Clock::now() + std::chrono::minutes(15);
    for (int i = 1; i <= cycles && Clock::now() < end; ++i) {
        RfbTestClient client;
        bool ok = client.Connect(settings.port) && client.Handshake(settings.password) &&
                  client.SendUpdateRequest(false, 0, 0, std::min(client.width, 64),
                                           std::min(client.height, 64)) &&
                  client.ReadUpdate(5000);
        if (!ok) {
            ++failed;
        }
        client.Close();
        if (i % step == 0) {
            // The last connection's thread ends at once; give it that moment.
            std::this_thread::sleep_for(milliseconds(50));
            row(i, failed, MsBetween(stepStart, Clock::now()) / step);
            stepStart = Clock::now();
        }
    }
}

// Samples the server's figures every 200 ms on a thread of its own and keeps the largest, so
// that a phase's peak is seen whatever its probes are doing at the time.
class Sampler {
public:
    explicit Sampler(int pid) : pid(pid)
    {
        if (pid <= 0) {
            return;
        }
        thread = std::thread([this] {
            // The phases that use it last minutes at most; this ends it anyway.
            const auto end = Clock::now() + std::chrono::minutes(30);
            while (!stop && Clock::now() < end) {
                Take();
                for (int i = 0; i < 4 && !stop; ++i) {
                    std::this_thread::sleep_for(milliseconds(50));
                }
            }
        });
    }
    ~Sampler() { Finish(); }
    ProcessFigures Finish()
    {
        stop = true;
        if (thread.joinable()) {
            thread.join();
            Take();
        }
        std::lock_guard<std::mutex> lock(mutex);
        return most;
    }

private:
    void Take()
    {
        const ProcessFigures now = Measure(pid);
        std::lock_guard<std::mutex> lock(mutex);
        most.threads = std::max(most.threads, now.threads);
        most.descriptors = std::max(most.descriptors, now.descriptors);
        most.residentKb = std::max(most.residentKb, now.residentKb);
        most.peakKb = std::max(most.peakKb, now.peakKb);
    }

    int pid;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    ProcessFigures most;
};

// Median, 95th percentile (nearest rank) and largest of values, as "a / b / c" ms.
std::string Spread(std::vector<double> values)
{
    if (values.empty()) {
        return "-";
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const size_t rank95 = (n * 95 + 99) / 100;
    char text[96];
    std::snprintf(text, sizeof text, "%.1f / %.1f / %.1f", values[n / 2],
                  values[std::max<size_t>(rank95, 1) - 1], values.back());
    return text;
}

// One try of the viewer of the flood: the times from its connect to the greeting and to
// ServerInit, both negative when it did not get in (the client waits at most 5 s per read).
struct Try {
    double greetedMs = -1;
    double admittedMs = -1;  // from sending ClientInit to ServerInit: the admission
    double inMs = -1;
};

Try TryOnce(const Settings& settings, uint32_t source)
{
    Try result;
    RfbTestClient viewer;
    const auto start = Clock::now();
    if (!viewer.ConnectFrom(source, settings.port) || viewer.ReadVersion().size() != 12) {
        return result;
    }
    const double greeted = MsBetween(start, Clock::now());
    uint32_t security = 0;
    if (!viewer.SendVersion() || !viewer.ReadUint32(&security)) {
        return result;
    }
    if (security == 2) {
        uint32_t outcome = 1;
        if (!viewer.AnswerChallenge(settings.password) || !viewer.ReadUint32(&outcome) ||
            outcome != 0) {
            return result;
        }
    } else if (security != 1) {
        return result;
    }
    const auto clientInit = Clock::now();
    if (!viewer.SendClientInit() || !viewer.ReadServerInit()) {
        return result;
    }
    result.admittedMs = MsBetween(clientInit, Clock::now());
    result.greetedMs = greeted;
    result.inMs = MsBetween(start, Clock::now());
    return result;
}

struct FloodPhase {
    std::string name;
    std::vector<Try> tries;
    double updatesPerSecond = 0;
    ProcessFigures figures;
    double seconds = 0;
};

// count tries one after another (100 ms apart), within budget.
FloodPhase MeasureFloodPhase(const std::string& name, const Settings& settings,
                             SteadyViewer* steady, uint32_t source, milliseconds budget)
{
    FloodPhase phase;
    phase.name = name;
    Sampler sampler(settings.pid);
    const auto start = Clock::now();
    const auto end = start + budget;
    for (int i = 0; i < settings.floodTries && Clock::now() < end; ++i) {
        phase.tries.push_back(TryOnce(settings, source));
        std::this_thread::sleep_for(milliseconds(100));
    }
    phase.updatesPerSecond = steady->UpdatesPerSecond(start, Clock::now());
    phase.seconds = MsBetween(start, Clock::now()) / 1000;
    phase.figures = sampler.Finish();
    return phase;
}

std::string AddressText(uint32_t address)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
                  (address >> 8) & 255, address & 255);
    return text;
}

void RunFlood(const Settings& settings, SteadyViewer* steady)
{
    // The attackers from 127.0.1.2 on, the viewer from an address past them; the connected
    // viewer and the other attacks' probes come from 127.0.0.1.
    stress::FloodSetup setup;
    setup.port = settings.port;
    for (int i = 0; i < settings.floodAddresses; ++i) {
        setup.sources.push_back(testsupport::LoopbackSource(250 + i));
    }
    setup.silentPerAddress = settings.floodSilent;
    setup.slowPerAddress = settings.floodSlow;
    const milliseconds floodFor(std::min(settings.floodSeconds, 150) * 1000);
    // The flood ends by itself a minute after it was due to (the tries are bounded too).
    setup.limit = floodFor + std::chrono::seconds(60);
    const uint32_t viewer = testsupport::LoopbackSource(250 + settings.floodAddresses + 250);
    std::printf("\n### flood: %d silent and %d slow-byte peers from %d addresses (%s on), "
                "reconnecting whenever closed; a viewer from %s tries %d times in each phase\n\n",
                settings.floodSilent * settings.floodAddresses,
                settings.floodSlow * settings.floodAddresses, settings.floodAddresses,
                AddressText(setup.sources.empty() ? 0 : setup.sources[0]).c_str(),
                AddressText(viewer).c_str(), settings.floodTries);
    const bool peakReset = ResetPeak(settings.pid);
    std::vector<FloodPhase> phases;
    phases.push_back(MeasureFloodPhase("before", settings, steady, viewer, milliseconds(60000)));
    const long baseline = phases.back().figures.descriptors;

    stress::FloodPeers flood(setup);
    const auto floodStart = Clock::now();
    // Whether and when the server process ends under the flood (only for a server we started:
    // another process's end cannot be waited for).
    std::atomic<bool> watching{true};
    std::atomic<bool> serverEnded{false};
    std::string serverEnd;
    double serverEndMs = -1;
    stress::FloodCounts atServerEnd;
    std::thread watch([&] {
        const auto end = floodStart + setup.limit + std::chrono::seconds(10);
        while (watching && Clock::now() < end) {
            const std::string how = EndOf(settings.pid);
            if (!how.empty()) {
                serverEndMs = MsBetween(floodStart, Clock::now());
                atServerEnd = flood.Counts();
                serverEnd = how;
                serverEnded = true;
                return;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
    });
    flood.Start();
    // Every peer connected once (most of them wait in the backlog), within 10 s.
    while (flood.Counts().established < flood.Peers() &&
           Clock::now() < floodStart + std::chrono::seconds(10)) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    const double rampMs = MsBetween(floodStart, Clock::now());
    const stress::FloodCounts atRamp = flood.Counts();
    flood.TakeLives();
    const auto windowStart = Clock::now();
    FloodPhase during =
        MeasureFloodPhase("during", settings, steady, viewer, milliseconds(120000));
    {
        // The rest of the flood's time, still sampled.
        // Not for a server that has gone: its figures are known already.
        Sampler sampler(settings.pid);
        while (!serverEnded && Clock::now() < floodStart + floodFor) {
            std::this_thread::sleep_for(milliseconds(50));
        }
        const ProcessFigures rest = sampler.Finish();
        during.figures.threads = std::max(during.figures.threads, rest.threads);
        during.figures.descriptors = std::max(during.figures.descriptors, rest.descriptors);
        during.figures.residentKb = std::max(during.figures.residentKb, rest.residentKb);
        during.figures.peakKb = std::max(during.figures.peakKb, rest.peakKb);
    }
    const stress::FloodCounts atEnd = flood.Counts();
    const stress::FloodLives lives = flood.TakeLives();
    const double windowSeconds = MsBetween(windowStart, Clock::now()) / 1000;
    flood.Stop();
    watching = false;
    watch.join();
    phases.push_back(during);
    const auto stopped = Clock::now();
    Settle(settings, baseline, milliseconds(10000));
    const double settledMs = MsBetween(stopped, Clock::now());
    phases.push_back(MeasureFloodPhase("after", settings, steady, viewer, milliseconds(60000)));

    std::printf("| phase | tries | got in | greeted, ms (median / p95 / max) | ClientInit to ServerInit, ms | connect to ServerInit, ms (median / p95 / max) | connected viewer, updates/s | threads | descriptors | RSS MB | HWM MB |\n");
    std::printf("|---|---:|---:|---|---|---|---:|---:|---:|---:|---:|\n");
    for (const FloodPhase& p : phases) {
        std::vector<double> greeted, admitted, in;
        for (const Try& t : p.tries) {
            if (t.inMs >= 0) {
                greeted.push_back(t.greetedMs);
                admitted.push_back(t.admittedMs);
                in.push_back(t.inMs);
            }
        }
        std::printf("| %s | %zu | %zu | %s | %s | %s | %.1f | %s | %s | %s | %s |\n",
                    p.name.c_str(), p.tries.size(), in.size(), Spread(greeted).c_str(),
                    Spread(admitted).c_str(), Spread(in).c_str(),
                    p.updatesPerSecond, Figure(p.figures.threads).c_str(),
                    Figure(p.figures.descriptors).c_str(), Megabytes(p.figures.residentKb).c_str(),
                    Megabytes(p.figures.peakKb).c_str());
    }
    auto rate = [&](long to, long from) { return (to - from) / std::max(windowSeconds, 1e-3); };
    std::vector<double> silent(lives.silent.begin(), lives.silent.end());
    std::vector<double> slow(lives.slow.begin(), lives.slow.end());
    if (atRamp.established >= flood.Peers()) {
        std::printf("\nall %d peers connected after %.0f ms;", flood.Peers(), rampMs);
    } else {
        std::printf("\n%ld of %d peers connected within %.0f ms;", atRamp.established,
                    flood.Peers(), rampMs);
    }
    std::printf(" then over %.1f s: %.0f connects/s begun, %.0f/s closed by the server, %.0f/s "
                "greeted, %ld connects failed; %ld open at the end (in the backlog or the "
                "table)\n",
                windowSeconds, rate(atEnd.begun, atRamp.begun),
                rate(atEnd.closedByServer, atRamp.closedByServer),
                rate(atEnd.greeted, atRamp.greeted), atEnd.failed - atRamp.failed, atEnd.open);
    std::printf("a connection's life from connect to the server's close, ms (median / p95 / max): "
                "silent %s (%zu), slow-byte %s (%zu); the slow peers sent %ld bytes in all\n",
                Spread(silent).c_str(), silent.size(), Spread(slow).c_str(), slow.size(),
                atEnd.slowBytes);
    std::printf("descriptors back to %ld within %.0f ms of the flood's end; HWM %s\n", baseline,
                settledMs, peakReset ? "reset at the start of this attack" : "since the start");
    if (!serverEnd.empty()) {
        std::printf("THE SERVER %s %.0f ms after the flood began; by then the peers had begun "
                    "%ld connects, %ld of them connected, %ld greeted, %ld closed by the server\n",
                    serverEnd.c_str(), serverEndMs, atServerEnd.begun, atServerEnd.established,
                    atServerEnd.greeted, atServerEnd.closedByServer);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::EnsureSocketLibrary();
    Settings settings;
    std::string program;
    std::string serverArgs = "-m=100";
    std::string screen = "virtual:800x480x16";
    std::string serverLog;
    std::string serverOutput;
    bool steadyViewer = true;
    std::vector<std::string> attacks = {"flood", "stalled", "silent", "slow",
                                        "vanishing", "burst", "soak"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fputs(Usage, stderr);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--start") {
            program = value();
        } else if (arg == "--args") {
            serverArgs = value();
        } else if (arg == "--screen") {
            screen = value();
        } else if (arg == "--connect") {
            settings.port = std::atoi(value().c_str());
        } else if (arg == "--pid") {
            settings.pid = std::atoi(value().c_str());
        } else if (arg == "--password") {
            settings.password = value();
        } else if (arg == "--attacks") {
            attacks = Split(value(), ',');
        } else if (arg == "--soak") {
            settings.soakCycles = std::atoi(value().c_str());
        } else if (arg == "--server-log") {
            serverLog = value();
        } else if (arg == "--server-output") {
            serverOutput = value();
        } else if (arg == "--no-steady") {
            steadyViewer = false;
        } else if (arg == "--encoding") {
            const std::string name = value();
            const std::map<std::string, int32_t> known{{"raw", 0}, {"hextile", 5}, {"zrle", 16}};
            if (known.count(name) == 0) {
                std::fputs(Usage, stderr);
                return 2;
            }
            settings.encoding = known.at(name);
        } else if (arg == "--flood-addresses") {
            settings.floodAddresses = std::clamp(std::atoi(value().c_str()), 1, 5000);
        } else if (arg == "--flood-silent") {
            settings.floodSilent = std::clamp(std::atoi(value().c_str()), 0, 64);
        } else if (arg == "--flood-slow") {
            settings.floodSlow = std::clamp(std::atoi(value().c_str()), 0, 64);
        } else if (arg == "--flood-seconds") {
            settings.floodSeconds = std::clamp(std::atoi(value().c_str()), 1, 150);
        } else if (arg == "--flood-tries") {
            settings.floodTries = std::clamp(std::atoi(value().c_str()), 1, 1000);
        } else if (arg.size() > 2 && settings.counts.count(arg.substr(2)) != 0) {
            settings.counts[arg.substr(2)] = std::atoi(value().c_str());
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    // The flood's peers, the burst's viewers and the stalled ones, each with a descriptor,
    // with room to spare; a server started here inherits the limit (256 pending, its
    // listeners and its admitted viewers need about 400).
    const long floodPeers =
        static_cast<long>(settings.floodAddresses) * (settings.floodSilent + settings.floodSlow);
    const long openFiles = RaiseOpenFiles(std::max(4096L, floodPeers + 2048));
    std::unique_ptr<testsupport::TempDir> home;
    std::unique_ptr<testsupport::Process> server;
    if (!program.empty()) {
        home = std::make_unique<testsupport::TempDir>();
        settings.port = testsupport::FreeTcpPort();
        std::vector<std::string> command = {program};
        for (const std::string& word : Split(serverArgs, ' ')) {
            command.push_back(word);
        }
        std::map<std::string, std::string> environment{{"VTS_PORT", std::to_string(settings.port)},
                                                       {"VTS_HOME", home->Path()},
                                                       {"VTS_SCREEN", screen}};
        if (!serverLog.empty()) {
            environment["VTS_LOG"] = serverLog;
            environment["VTS_LOG_LEVEL"] = "8";
        }
        server = std::make_unique<testsupport::Process>(command, environment);
        settings.pid = server->Pid();
        auto end = Clock::now() + std::chrono::seconds(20);
        while (!testsupport::PortListens(settings.port) && Clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        std::printf("server: %s %s, VTS_SCREEN=%s, pid %d, port %d\n", program.c_str(),
                    serverArgs.c_str(), screen.c_str(), settings.pid, settings.port);
    }
    if (settings.port <= 0 || !testsupport::PortListens(settings.port)) {
        std::fprintf(stderr, "vts_stress_bench: nothing listens on port %d\n%s", settings.port,
                     Usage);
        return 1;
    }
    std::printf("open files: this tool %ld, the server %s\n", openFiles,
                settings.pid > 0 ? Figure(OpenFileLimit(settings.pid)).c_str() : "-");

    SteadyViewer steady(settings, steadyViewer);
    if (!steady.Connected()) {
        std::fprintf(stderr, "vts_stress_bench: the steady viewer could not get in\n");
        return 1;
    }
    for (const std::string& attack : attacks) {
        const int n = settings.counts.count(attack) ? settings.counts[attack] : 0;
        const auto attackStart = Clock::now();
        if (attack == "flood") {
            RunFlood(settings, &steady);
        } else if (attack == "stalled") {
            // Past the 20 s send stall limit: the last row shows whether the server let them go.
            const char* encoding = settings.encoding == 16  ? "ZRLE"
                                   : settings.encoding == 5 ? "Hextile"
                                                            : "Raw";
            RunHeldAttack(std::to_string(n) + " viewers that stop reading (" + encoding +
                              "), held 24 s",
                          settings,
                          &steady, [&](Crowd* c) { c->Stalled(settings, n); }, milliseconds(1000),
                          milliseconds(24000), true);
        } else if (attack == "silent") {
            RunHeldAttack(std::to_string(n) + " peers that connect and say nothing, held 8 s",
                          settings, &steady, [&](Crowd* c) { c->Silent(settings, n); },
                          milliseconds(500), milliseconds(8000), true);
        } else if (attack == "slow") {
            RunHeldAttack(std::to_string(n) + " peers sending one byte every 4.5 s, held 10 s",
                          settings, &steady,
                          [&](Crowd* c) { c->Slow(settings, n, milliseconds(10000)); },
                          milliseconds(500), milliseconds(10000), true);
        } else if (attack == "vanishing") {
            RunHeldAttack(std::to_string(n) + " peers that connect and close at once, 100 a second",
                          settings, &steady, [&](Crowd* c) { c->Vanishing(settings, n, 100); },
                          milliseconds(500), milliseconds(0), false);
        } else if (attack == "burst") {
            RunBurst(settings, &steady, n);
        } else if (attack == "soak") {
            RunSoak(settings, settings.soakCycles);
        } else {
            std::fprintf(stderr, "vts_stress_bench: unknown attack %s\n", attack.c_str());
        }
        if (steady.Lost()) {
            std::printf("\nthe connected viewer was disconnected\n");
        }
        std::printf("\n(%s took %.1f s)\n", attack.c_str(),
                    MsBetween(attackStart, Clock::now()) / 1000);
        std::fflush(stdout);
        const std::string end = server ? EndOf(settings.pid) : std::string();
        if (!end.empty()) {
            // What the server said last tells where it went.
            const std::string output = server->Output();
            std::printf("\nthe server %s during %s; the end of its output:\n%s\n", end.c_str(),
                        attack.c_str(),
                        output.substr(output.size() > 6000 ? output.size() - 6000 : 0).c_str());
            ReportOutput(output, serverOutput);
            return 1;
        }
    }
    if (server) {
        server->Signal(15);
        const std::optional<int> code = server->Wait(std::chrono::seconds(30));
        ReportOutput(server->Output(), serverOutput);
        std::printf("\nthe server %s after SIGTERM\n",
                    code ? ("exited with " + std::to_string(*code)).c_str()
                         : "had not ended 30 s");
    }
    return 0;
}
