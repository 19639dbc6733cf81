#include "support/WatcherPicture.h"

#include <chrono>
#include <thread>

#include "geometry/RectList.h"

namespace testsupport {

bool LoadFromFreshLook(ChangeWatcher* watcher, ClientBuffer* buffer)
{
    const uint32 before = watcher->CompleteLooks();
    watcher->KeepPolling();
    watcher->LookSoon();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (watcher->CompleteLooks() == before && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (watcher->CompleteLooks() == before) {
        return false;
    }
    ScreenGrabber* grabber = watcher->Grabber();
    RectList whole;
    whole.Add(MakeRect(0, 0, grabber->Width(), grabber->Height()));
    buffer->LoadFromWatcher(watcher, &whole);
    return true;
}

}  // namespace testsupport
