// vts_stress_bench: runs the attacks a careless network or an attacker makes against a
// running server and shows what they cost everyone else. For each attack it prints, before,
// during and after: how long a real viewer takes to get in, the updates per second of a viewer
// that was connected all along, and (with the server's process id) its threads, descriptors
// and memory. A soak of connect, handshake, update and disconnect cycles shows whether those
// stay flat. Every loop is bounded in count and in time; the traffic goes to the loopback only
// (a device is reached through a relay on a loopback port).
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth/VncAuth.h"
#include "support/LoopbackPair.h"
#include "support/Process.h"
#include "support/RfbTestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testsupport::RfbTestClient;

const char Usage[] =
    "usage: vts_stress_bench (--start VTSWCE [--args 'OPTIONS'] [--screen SETTING] | --connect PORT\n"
    "                        [--pid N]) [--password P] [--attacks LIST] [--soak N]\n"
    "  --start VTSWCE   run this vtswce on a free loopback port with a private VTS_HOME\n"
    "  --args OPTIONS   its command line (default: -m=100)\n"
    "  --screen SETTING its VTS_SCREEN (default: virtual:800x480x16)\n"
    "  --connect PORT   a server already listening on 127.0.0.1:PORT (a relay for a device)\n"
    "  --pid N          that server's process, for threads, descriptors and memory\n"
    "  --password P     the server's password, if it has one\n"
    "  --attacks LIST   comma-separated: stalled,silent,slow,vanishing,burst,soak (default all)\n"
    "  --stalled N --silent N --slow N --vanishing N --burst N   how many peers (30,12,12,500,200)\n"
    "  --soak N         soak cycles (default 10000)\n";

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// What /proc says about the server; all -1 when its process is unknown.
struct ProcessFigures {
    long threads = -1;
    long descriptors = -1;
    long residentKb = -1;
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

struct Settings {
    int port = 0;
    int pid = 0;
    std::string password;
    std::map<std::string, int> counts{
        {"stalled", 30}, {"silent", 12}, {"slow", 12}, {"vanishing", 500}, {"burst", 200}};
    int soakCycles = 10000;
};

// How long a fresh viewer takes from connect to ServerInit; negative when it did not get in
// within the client's limits (5 s per read).
double JoinMs(const Settings& settings)
{
    RfbTestClient viewer;
    auto start = Clock::now();
    if (!viewer.Connect(settings.port) || !viewer.Handshake(settings.password)) {
        return -1;
    }
    return MsBetween(start, Clock::now());
}

// A viewer connected before the attacks, asking for one whole-screen update after another on
// its own thread; the times of its updates give the rate in any period.
class SteadyViewer {
public:
    explicit SteadyViewer(const Settings& settings)
    {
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
    std::printf("| phase | viewer gets in, ms (median / max) | updates/s of the connected viewer | threads | descriptors | RSS MB |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    for (const Phase& p : phases) {
        char rss[32] = "-";
        if (p.figures.residentKb >= 0) {
            std::snprintf(rss, sizeof rss, "%.1f", p.figures.residentKb / 1024.0);
        }
        std::printf("| %s | %s | %.1f | %s | %s | %s |\n", p.name.c_str(), JoinText(p.joins).c_str(),
                    p.updatesPerSecond, Figure(p.figures.threads).c_str(),
                    Figure(p.figures.descriptors).c_str(), rss);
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
        std::vector<uint8_t> requests;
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
    std::printf("| cycles | failed | ms per cycle | threads | descriptors | RSS MB |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|\n");
    auto row = [&](int done, int failed, double msPerCycle) {
        ProcessFigures f = Measure(settings.pid);
        char rss[32] = "-";
        if (f.residentKb >= 0) {
            std::snprintf(rss, sizeof rss, "%.1f", f.residentKb / 1024.0);
        }
        std::printf("| %d | %d | %.2f | %s | %s | %s |\n", done, failed, msPerCycle,
                    Figure(f.threads).c_str(), Figure(f.descriptors).c_str(), rss);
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

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

}  // namespace

int main(int argc, char** argv)
{
    testsupport::EnsureSocketLibrary();
    Settings settings;
    std::string program;
    std::string serverArgs = "-m=100";
    std::string screen = "virtual:800x480x16";
    std::vector<std::string> attacks = {"stalled", "silent", "slow", "vanishing", "burst", "soak"};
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
        } else if (arg.size() > 2 && settings.counts.count(arg.substr(2)) != 0) {
            settings.counts[arg.substr(2)] = std::atoi(value().c_str());
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    std::unique_ptr<testsupport::TempDir> home;
    std::unique_ptr<testsupport::Process> server;
    if (!program.empty()) {
        home = std::make_unique<testsupport::TempDir>();
        settings.port = testsupport::FreeTcpPort();
        std::vector<std::string> command = {program};
        for (const std::string& word : Split(serverArgs, ' ')) {
            command.push_back(word);
        }
        server = std::make_unique<testsupport::Process>(
            command, std::map<std::string, std::string>{{"VTS_PORT", std::to_string(settings.port)},
                                                        {"VTS_HOME", home->Path()},
                                                        {"VTS_SCREEN", screen}});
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

    SteadyViewer steady(settings);
    if (!steady.Connected()) {
        std::fprintf(stderr, "vts_stress_bench: the steady viewer could not get in\n");
        return 1;
    }
    for (const std::string& attack : attacks) {
        const int n = settings.counts.count(attack) ? settings.counts[attack] : 0;
        if (attack == "stalled") {
            // Past the 20 s send stall limit: the last row shows whether the server let them go.
            RunHeldAttack(std::to_string(n) + " viewers that stop reading, held 24 s", settings,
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
    }
    if (server) {
        server->Signal(15);
        server->Wait(std::chrono::seconds(10));
    }
    return 0;
}
