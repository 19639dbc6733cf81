// The clipboard watcher with clipboard calls that do not return until the test lets them, as
// the device's do while a hung program owns the clipboard: connections never wait on it, and
// its stop is bounded.
#include "server/ClipboardWatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/ClipboardTesting.h"
#include "server/ClientRegistry.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records every clipboard call with its thread and holds calls of one kind, from the one after
// skip such calls on, until released (for at most half a minute, so that a test that goes
// wrong still ends).
class HeldClipboard {
public:
    explicit HeldClipboard(PosixClipboardCall held, int skip = 0)
    {
        std::lock_guard<std::mutex> guard(lock);
        this->held = held;
        toSkip = skip;
        released = false;
        holding = false;
        calls.clear();
        PosixClipboardSetHook(&Hook);
    }
    ~HeldClipboard()
    {
        Release();
        PosixClipboardSetHook(nullptr);
    }
    HeldClipboard(const HeldClipboard&) = delete;
    HeldClipboard& operator=(const HeldClipboard&) = delete;

    // True once a call is being held, within timeout.
    bool AwaitHeld(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, timeout, [] { return holding; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    }
    struct Call {
        PosixClipboardCall call;
        std::thread::id thread;
    };
    std::vector<Call> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    size_t Count(PosixClipboardCall call) const
    {
        size_t count = 0;
        for (const Call& c : Calls())
            count += c.call == call ? 1 : 0;
        return count;
    }

private:
    // Static: the watcher's thread may still be in the hook when a failed test moves on.
    static void Hook(PosixClipboardCall call)
    {
        std::unique_lock<std::mutex> guard(lock);
        calls.push_back({call, std::this_thread::get_id()});
        if (call == held && toSkip-- <= 0 && !released) {
            holding = true;
            changed.notify_all();
            changed.wait_for(guard, 30s, [] { return released; });
        }
    }

    static std::mutex lock;
    static std::condition_variable changed;
    static PosixClipboardCall held;
    static int toSkip;
    static bool released;
    static bool holding;
    static std::vector<Call> calls;
};

std::mutex HeldClipboard::lock;
std::condition_variable HeldClipboard::changed;
PosixClipboardCall HeldClipboard::held = PosixClipboardReadStamp;
int HeldClipboard::toSkip = 0;
bool HeldClipboard::released = true;
bool HeldClipboard::holding = false;
std::vector<HeldClipboard::Call> HeldClipboard::calls;

std::string FileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A watcher over an empty registry, with a clipboard file of its own. Released at the end only
// when its thread has ended, as its owner does; otherwise both are kept.
class ClipboardWatcherTest : public ::testing::Test {
protected:
    ClipboardWatcherTest()
        : path(dir.Path() + "/clipboard"), clipboard("VTS_CLIPBOARD", path),
          registry(new ClientRegistry()), watcher(new ClipboardWatcher(registry))
    {
    }
    ~ClipboardWatcherTest() override
    {
        watcher->RequestStop();
        if (watcher->Wait(5000)) {
            delete watcher;
            delete registry;
        }
    }

    // What a connection thread does: hands texts over, one after the other. False when they
    // have not all been taken within a few seconds.
    bool Hand(const std::vector<std::string>& texts)
    {
        putters.push_back(std::async(std::launch::async, [this, texts] {
            for (const std::string& text : texts)
                watcher->PutText(reinterpret_cast<const uint8*>(text.data()),
                                 static_cast<uint32>(text.size()));
            return std::this_thread::get_id();
        }));
        return putters.back().wait_for(5s) == std::future_status::ready;
    }
    bool AwaitFile(const std::string& text, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (FileText(path) != text) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    testsupport::TempDir dir;
    std::string path;
    testsupport::ScopedEnvironment clipboard;
    ClientRegistry* registry;
    ClipboardWatcher* watcher;
    // Kept until the end: a future of std::async waits for its task when it goes.
    std::vector<std::future<std::thread::id>> putters;
};

struct HeldCase {
    const char* name;
    PosixClipboardCall call;
    int skip;                         // calls of that kind that go through first
    std::vector<std::string> before;  // handed over before the call is held
    std::string elsewhere;            // another program's text put there meanwhile, if any
    std::string after;                // the file at the end
};

// Names the case in test listings.
std::ostream& operator<<(std::ostream& out, const HeldCase& c)
{
    return out << '"' << c.name << '"';
}

class HeldCall : public ClipboardWatcherTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldCall, ConnectionsDoNotWaitAndTheStopIsBounded)
{
    const HeldCase& c = GetParam();
    HeldClipboard held(c.call, c.skip);
    watcher->Start();
    if (!c.before.empty())
        EXPECT_TRUE(Hand(c.before));
    ASSERT_TRUE(held.AwaitHeld(5s + std::chrono::milliseconds(ClipboardWatcher::LookIntervalMs)));

    EXPECT_TRUE(Hand({"second", "third"})) << "a connection waited on the clipboard";
    if (!c.elsewhere.empty())
        std::ofstream(path, std::ios::binary) << c.elsewhere;
    watcher->RequestStop();
    // The thread is still in the call: the wait ends all the same, and says so.
    EXPECT_FALSE(watcher->Wait(ClipboardWatcher::StopWaitMs));

    // The owner keeps the watcher and may let the registry go, so the thread must not reach
    // for it again: with its lock held here, a thread that did would not end.
    registry->Lock()->Enter();
    held.Release();
    for (std::future<std::thread::id>& putter : putters)
        putter.wait();
    EXPECT_TRUE(watcher->Wait(5000)) << "the stopped thread went on";
    registry->Lock()->Leave();
    // Once stopped, no call follows the one that was held: the texts queued meanwhile stay
    // off the clipboard.
    const std::vector<HeldClipboard::Call> calls = held.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().call, c.call);
    EXPECT_EQ(held.Count(PosixClipboardWriteText), c.call == PosixClipboardWriteText ? 1u : 0u);
    EXPECT_EQ(FileText(path), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, HeldCall,
    ::testing::Values(HeldCase{"FirstLook", PosixClipboardReadStamp, 0, {}, "", ""},
                      HeldCase{"LaterLook", PosixClipboardReadStamp, 1, {}, "elsewhere", "elsewhere"},
                      HeldCase{"ViewersText", PosixClipboardWriteText, 0, {"first"}, "", "first"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardWatcherTest, ItsThreadWritesTheNewestTextInPlaceOfOnesNotYetWritten)
{
    HeldClipboard held(PosixClipboardWriteText);
    watcher->Start();
    ASSERT_TRUE(Hand({"a"}));
    ASSERT_TRUE(held.AwaitHeld(5s));
    ASSERT_TRUE(Hand({"b", "c"}));
    const std::thread::id connection = putters.back().get();
    held.Release();

    ASSERT_TRUE(AwaitFile("c", 5s)) << FileText(path);
    watcher->RequestStop();
    EXPECT_TRUE(watcher->Wait(ClipboardWatcher::StopWaitMs));
    // "a" as it was held, then "c": "b" was replaced before its turn.
    EXPECT_EQ(held.Count(PosixClipboardWriteText), 2u);
    const std::vector<HeldClipboard::Call> calls = held.Calls();
    ASSERT_FALSE(calls.empty());
    for (const HeldClipboard::Call& call : calls) {
        EXPECT_EQ(call.thread, calls.front().thread) << "a clipboard call off the watcher's thread";
        EXPECT_NE(call.thread, connection);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
}

}  // namespace
