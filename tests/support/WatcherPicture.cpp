#include "support/WatcherPicture.h"

#include <chrono>
#include <thread>

#include "geometry/RectList.h"

namespace testsupport {

bool WaitForFreshLook(ChangeWatcher* watcher)
{
    const uint32 before = watcher->CompleteLooks();
    watcher->KeepPolling();
    watcher->LookSoon();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (watcher->CompleteLooks() == before && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return watcher->CompleteLooks() != before;
}

std::vector<uint8_t> PictureOf(ChangeWatcher* watcher)
{
    ScreenGrabber* grabber = watcher->Grabber();
    std::vector<uint8_t> picture(static_cast<size_t>(grabber->FrameBufferSize()));
    RectList whole;
    whole.Add(MakeRect(0, 0, grabber->Width(), grabber->Height()));
    watcher->CopyPicture(&whole, picture.data());
    return picture;
}

}  // namespace testsupport
