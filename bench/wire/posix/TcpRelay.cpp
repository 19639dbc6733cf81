#include "TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wirebench {

namespace {

// Copies what is waiting on from to to; false when from closed or either side failed.
bool Forward(int from, int to)
{
    char chunk[65536];
    const ssize_t n = read(from, chunk, sizeof chunk);
    if (n <= 0) {
        return false;
    }
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = send(to, chunk + done, size_t(n - done), MSG_NOSIGNAL);
        if (w <= 0) {
            return false;
        }
        done += w;
    }
    return true;
}

void SetNoDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

TcpRelay::~TcpRelay()
{
    stop = true;
    if (thread.joinable()) {
        thread.join();
    }
    if (listenFd >= 0) {
        close(listenFd);
    }
}

bool TcpRelay::Start(const std::string& host, int port, std::string* error)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
        *error = "not an IPv4 address: " + host;
        return false;
    }
    address = parsed.s_addr;
    remotePort = port;
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listenFd, 1) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        *error = "no loopback port for the relay";
        return false;
    }
    localPort = ntohs(local.sin_port);
    thread = std::thread([this] { Run(); });
    return true;
}

void TcpRelay::Run()
{
    while (!stop) {
        pollfd waiting{listenFd, POLLIN, 0};
        if (poll(&waiting, 1, 200) <= 0) {
            continue;
        }
        const int viewer = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (viewer < 0) {
            continue;
        }
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = address;
        remote.sin_port = htons(uint16_t(remotePort));
        if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) {
            SetNoDelay(server);
            SetNoDelay(viewer);
            Pump(viewer, server);
        }
        if (server >= 0) {
            close(server);
        }
        close(viewer);
    }
}

void TcpRelay::Pump(int viewer, int server)
{
    while (!stop) {
        pollfd ends[2] = {{viewer, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(ends, 2, 200) < 0) {
            return;
        }
        if ((ends[0].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(viewer, server)) {
            return;
        }
        if ((ends[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(server, viewer)) {
            return;
        }
    }
}

}  // namespace wirebench
