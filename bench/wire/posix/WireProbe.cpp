#include "WireProbe.h"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace wirebench {

bool ProcessCpuSeconds(int pid, double* seconds)
{
    // The process's CPU clock has nanosecond resolution; /proc/PID/stat counts 10 ms ticks,
    // too coarse for a cheap update.
    clockid_t clock;
    timespec now;
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &now) == 0) {
        *seconds = double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; fields are counted after it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    if (!fields) {
        return false;
    }
    *seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return true;
}

double OwnCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool ReceiveCounter::Find(int peerPort)
{
    fd = -1;
    int found = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const int candidate = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int type = 0;
        socklen_t typeLength = sizeof type;
        if (getsockopt(candidate, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 ||
            type != SOCK_STREAM ||
            getpeername(candidate, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET) {
            continue;
        }
        if (ntohs(peer.sin_port) == peerPort && ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK) {
            fd = candidate;
            ++found;
        }
    }
    if (found != 1) {
        fd = -1;
    }
    return fd >= 0;
}

uint64_t ReceiveCounter::Bytes() const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
        return 0;
    }
    return info.tcpi_bytes_received;
}

}  // namespace wirebench
