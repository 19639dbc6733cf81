#include "support/SourceAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

namespace testsupport {

bool BindSource(SocketHandle socket, uint32_t address)
{
    sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    return bind(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

bool SetReceiveBuffer(SocketHandle socket, int bytes)
{
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes) == 0;
}

}  // namespace testsupport
