#include "support/BroadcastRecorder.h"

#include "server/BroadcastClientConnected.h"

namespace testsupport {

BroadcastRecorder::BroadcastRecorder()
{
    SetBroadcastWatcher(&BroadcastRecorder::Record, this);
}

BroadcastRecorder::~BroadcastRecorder()
{
    SetBroadcastWatcher(nullptr, nullptr);
}

std::vector<bool> BroadcastRecorder::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
}

bool BroadcastRecorder::WaitForCount(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return seen.size() >= count; });
}

void BroadcastRecorder::Record(bool connected, void* self)
{
    BroadcastRecorder* recorder = static_cast<BroadcastRecorder*>(self);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->seen.push_back(connected);
    recorder->changed.notify_all();
}

}  // namespace testsupport
