#ifndef VTS_NET_LISTENINGPORT_H
#define VTS_NET_LISTENINGPORT_H

#include "platform/Types.h"

// The port the listener opens: 5900, unless the setting VTS_PORT is a decimal port number
// from 1 to 65535. Any thread.
int32 ListeningPort();

// The same for a given setting text (null when not set).
int32 ListeningPortFrom(const char* setting);

#endif
