#ifndef VTS_TESTS_SUPPORT_WATCHERPICTURE_H
#define VTS_TESTS_SUPPORT_WATCHERPICTURE_H

// Fills a client buffer the way a connection does: from the change watcher's picture of the
// screen, once the watcher has looked at all of it.
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/ScreenGrabber.h"

namespace testsupport {

// A watcher over grabber (started), and the whole screen loaded into buffer from its next
// complete look. False when no complete look came within a few seconds.
bool LoadFromFreshLook(ChangeWatcher* watcher, ClientBuffer* buffer);

}  // namespace testsupport

#endif
