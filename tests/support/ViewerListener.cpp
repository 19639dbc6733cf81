#include "support/ViewerListener.h"

namespace testsupport {

ViewerListener::ViewerListener(int wanted)
{
    handle = SocketCreateStream();
    if (handle == SocketNone) {
        return;
    }
    if (!SocketSetReuseAddress(handle) || !SocketBindAny(handle, static_cast<uint16>(wanted)) ||
        !SocketListen(handle, 8)) {
        SocketClose(handle);
        handle = SocketNone;
        return;
    }
    port = SocketLocalPort(handle);
}

ViewerListener::~ViewerListener()
{
    if (handle != SocketNone) {
        SocketClose(handle);
    }
}

SocketHandle ViewerListener::Accept(int timeoutMs)
{
    if (handle == SocketNone || SocketWaitReadable(handle, timeoutMs) <= 0) {
        return SocketNone;
    }
    return SocketAccept(handle);
}

}  // namespace testsupport
