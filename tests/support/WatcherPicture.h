#ifndef VTS_TESTS_SUPPORT_WATCHERPICTURE_H
#define VTS_TESTS_SUPPORT_WATCHERPICTURE_H

// What a client buffer encodes from, the way a connection sees it: the change watcher's
// picture once the watcher has looked at all of the screen; and a sink that keeps what the
// buffer sends.
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/ScreenGrabber.h"
#include "screen/UpdateSink.h"

#include <cstdint>
#include <vector>

namespace testsupport {

// Waits for the next complete look of a started watcher. False when none came within a few
// seconds.
bool WaitForFreshLook(ChangeWatcher* watcher);
// The watcher's whole picture, in the grabber's layout.
std::vector<uint8_t> PictureOf(ChangeWatcher* watcher);

// Keeps every byte sent, and the sizes of the sends.
class CollectingSink : public UpdateSink {
public:
    bool Send(const uint8* data, int32 length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        sends.push_back(length);
        return !failing;
    }

    std::vector<uint8_t> bytes;
    std::vector<int32_t> sends;
    bool failing = false;
};

}  // namespace testsupport

#endif
