#ifndef VTS_TESTS_SUPPORT_BROADCASTRECORDER_H
#define VTS_TESTS_SUPPORT_BROADCASTRECORDER_H

// Records every connected-state broadcast while it exists. Create it before the server and
// destroy it after the server and its connection threads are gone.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace testsupport {

class BroadcastRecorder {
public:
    BroadcastRecorder();
    ~BroadcastRecorder();
    BroadcastRecorder(const BroadcastRecorder&) = delete;
    BroadcastRecorder& operator=(const BroadcastRecorder&) = delete;

    std::vector<bool> Seen() const;
    // True once at least count broadcasts were seen.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout) const;

private:
    static void Record(bool connected, void* self);

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<bool> seen;
};

}  // namespace testsupport

#endif
