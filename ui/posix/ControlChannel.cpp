#include "ui/posix/ControlChannel.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix/HomeFolder.h"

namespace {

const char SocketName[] = "control";

bool MakeFolder(const char* path)
{
    if (mkdir(path, 0700) == 0)
        return true;
    struct stat info;
    return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool ControlChannelPath(char path[ChannelPathSize])
{
    char folder[ChannelPathSize];
    if (!HostHomeFolder(folder, sizeof folder))
        return false;
    int written = snprintf(path, ChannelPathSize, "%s/%s", folder, SocketName);
    return written > 0 && static_cast<uint32>(written) < ChannelPathSize;
}

bool MakeControlFolder()
{
    char folder[ChannelPathSize];
    if (!HostHomeFolder(folder, sizeof folder))
        return false;
    for (char* p = folder + 1; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        bool made = MakeFolder(folder);
        *p = '/';
        if (!made)
            return false;
    }
    return MakeFolder(folder);
}

ControlChannel::ControlChannel() : socket(-1), foreignUser(0), pendingStart(0), pendingEnd(0)
{
}

ControlChannel::~ControlChannel()
{
    Close();
}

bool ControlChannel::Connect(ChannelPeer* peer)
{
    if (peer != 0)
        *peer = ChannelNoPeer;
    Close();
    struct sockaddr_un address;
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (!ControlChannelPath(address.sun_path))
        return false;
    socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    if (connect(socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        Close();
        return false;
    }
    // The folder is ours alone, yet a socket bound there can be served by another user (one
    // that dropped its privileges after binding). Such a server is not this user's instance.
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials || credentials.uid != geteuid()) {
        foreignUser = size == sizeof credentials ? static_cast<uint32>(credentials.uid) : 0;
        if (peer != 0)
            *peer = ChannelForeignPeer;
        Close();
        return false;
    }
    if (peer != 0)
        *peer = ChannelOwnPeer;
    reader = ChannelReader();
    pendingStart = pendingEnd = 0;
    return true;
}

bool ControlChannel::Send(const ChannelRecord& record)
{
    uint8 wire[ChannelMaxRecordSize];
    uint32 length = EncodeChannelRecord(record, wire);
    if (socket < 0 || length == 0)
        return false;
    uint32 sent = 0;
    while (sent < length) {
        ssize_t n = send(socket, wire + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<uint32>(n);
    }
    return true;
}

bool ControlChannel::Receive(ChannelRecord* record, int32 timeoutMs)
{
    if (socket < 0)
        return false;
    for (;;) {
        while (pendingStart < pendingEnd) {
            uint32 taken = 0;
            ChannelReadResult result = reader.Take(pending + pendingStart,
                                                   pendingEnd - pendingStart, &taken, record);
            pendingStart += taken;
            if (result == ChannelComplete)
                return true;
            if (result == ChannelMalformed)
                return false;
        }
        struct pollfd wait;
        wait.fd = socket;
        wait.events = POLLIN;
        wait.revents = 0;
        int ready = poll(&wait, 1, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = recv(socket, pending, sizeof pending, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        pendingStart = 0;
        pendingEnd = static_cast<uint32>(n);
    }
}

bool ControlChannel::Request(const ChannelRecord& record, ChannelRecord* answer,
                             int32 timeoutMs)
{
    return Send(record) && Receive(answer, timeoutMs);
}

void ControlChannel::Close()
{
    if (socket >= 0)
        close(socket);
    socket = -1;
}
