#ifndef VTS_NET_VIEWERADDRESS_H
#define VTS_NET_VIEWERADDRESS_H

#include "platform/Types.h"

// Where a viewer waits for the server to call it ("vncviewer -listen"), or a repeater.
const uint32 ViewerHostSize = 256;
const uint16 ListeningViewerPort = 5500;

struct ViewerAddress {
    char host[ViewerHostSize];  // a host name or dotted address, zero-terminated
    uint16 port;
};

// "HOST" or "HOST:PORT". The host is 1 to 255 letters, digits, '.', '-' and '_'; the port
// 1 to 65535, ListeningViewerPort when left out. False for anything else.
bool ParseViewerAddress(const char* text, ViewerAddress* address);

#endif
