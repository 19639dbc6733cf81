#include "support/SourceAddress.h"

#include <winsock2.h>

#include <cstring>

namespace testsupport {

bool BindSource(SocketHandle socket, uint32_t address)
{
    sockaddr_in local;
    std::memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    return bind(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local),
                sizeof local) == 0;
}

bool SetReceiveBuffer(SocketHandle socket, int bytes)
{
    return setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

}  // namespace testsupport
