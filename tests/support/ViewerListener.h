#ifndef VTS_TESTS_SUPPORT_VIEWERLISTENER_H
#define VTS_TESTS_SUPPORT_VIEWERLISTENER_H

// A viewer waiting for the server to call it, as `vncviewer -listen` does: a loopback
// listening socket on a free port.
#include "platform/Socket.h"

namespace testsupport {

class ViewerListener {
public:
    // port 0 picks a free one.
    explicit ViewerListener(int port = 0);
    ~ViewerListener();

    bool Listening() const { return handle != SocketNone; }
    int Port() const { return port; }
    // The next call's connection, owned by the caller; SocketNone when none came in time.
    SocketHandle Accept(int timeoutMs);

private:
    ViewerListener(const ViewerListener&) = delete;
    ViewerListener& operator=(const ViewerListener&) = delete;

    SocketHandle handle = SocketNone;
    int port = 0;
};

}  // namespace testsupport

#endif
