// A signal that another part of the process handles (a profiler's or a fuzzer's timer, say)
// interrupts a thread waiting on a socket: the wait goes on and keeps its time limit.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "support/LoopbackPair.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void Ignore(int) {}

// Installs a handler without SA_RESTART for one test, so that poll returns EINTR.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &earlier);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &earlier, nullptr); }

private:
    struct sigaction earlier {};
};

// Signals thread every 50 ms until stopped.
class Interrupter {
public:
    explicit Interrupter(pthread_t thread)
        : worker([this, thread] {
              while (!stop) {
                  std::this_thread::sleep_for(milliseconds(50));
                  pthread_kill(thread, SIGUSR1);
              }
          })
    {
    }
    ~Interrupter()
    {
        stop = true;
        worker.join();
    }

private:
    std::atomic<bool> stop{false};
    std::thread worker;
};

}  // namespace

// The waits a connection thread uses: on its one socket, or on many at once.
struct SignalledWait {
    const char* name;
    bool many;
};

int32 Wait(const SignalledWait& wait, SocketHandle socket, int32 timeoutMs)
{
    if (!wait.many) {
        return SocketWaitReadable(socket, timeoutMs);
    }
    // The socket last, behind one that never becomes ready.
    SocketHandle waker = SocketCreateWaker();
    SocketHandle sockets[2] = {waker, socket};
    uint8 readable[2] = {};
    const int32 ready = SocketWaitAnyReadable(sockets, 2, timeoutMs, readable);
    SocketClose(waker);
    return ready == 1 && readable[1] == 1 ? 1 : (ready == 0 ? 0 : -1);
}

class SocketSignalWaitTest : public ::testing::TestWithParam<SignalledWait> {};

TEST_P(SocketSignalWaitTest, GoesOnThroughSignalsUntilBytesArrive)
{
    InterruptingSignal handler;
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    std::thread late([&] {
        std::this_thread::sleep_for(milliseconds(400));
        pair.client->SendAll("abcd", 4);
    });
    int32 ready;
    {
        Interrupter signals(pthread_self());
        ready = Wait(GetParam(), pair.server->Handle(), 2000);
    }
    late.join();
    EXPECT_EQ(ready, 1);
    uint8 buffer[4] = {};
    EXPECT_EQ(pair.server->Receive(buffer, 4), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "abcd");
}

TEST_P(SocketSignalWaitTest, TimeLimitHoldsThroughSignals)
{
    InterruptingSignal handler;
    testsupport::LoopbackPair pair = testsupport::MakeLoopbackPair();
    ASSERT_TRUE(pair.server && pair.client);
    const auto start = Clock::now();
    int32 ready;
    {
        Interrupter signals(pthread_self());
        ready = Wait(GetParam(), pair.server->Handle(), 500);
    }
    const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(ready, 0);
    EXPECT_GE(elapsed, 480);
    EXPECT_LT(elapsed, 3000);
}

INSTANTIATE_TEST_SUITE_P(Waits, SocketSignalWaitTest,
                         ::testing::Values(SignalledWait{"OneSocket", false},
                                           SignalledWait{"ManySockets", true}),
                         [](const ::testing::TestParamInfo<SignalledWait>& info) {
                             return std::string(info.param.name);
                         });

// A connect that has to wait (the listener's queue is full, so the first SYN is dropped and
// sent again) and is interrupted meanwhile still ends connected once the listener takes it.
TEST(SocketSignalTest, ConnectGoesOnThroughSignals)
{
    InterruptingSignal handler;
    testsupport::EnsureSocketLibrary();
    SocketHandle listener = SocketCreateStream();
    ASSERT_NE(listener, SocketNone);
    ASSERT_TRUE(SocketBindAny(listener, 0));
    ASSERT_TRUE(SocketListen(listener, 0));
    const uint16 port = SocketLocalPort(listener);
    // Fill the accept queue: with a backlog of 0 Linux keeps one connection waiting.
    std::vector<SocketHandle> waiting;
    for (int i = 0; i < 2; ++i) {
        waiting.push_back(SocketCreateStream());
        SocketConnectStart(waiting.back(), 0x7F000001u, port);
    }
    std::this_thread::sleep_for(milliseconds(100));
    std::thread taker([&] {
        std::this_thread::sleep_for(milliseconds(400));
        for (int i = 0; i < 4; ++i) {
            if (SocketWaitReadable(listener, 3000) == 1)
                SocketClose(SocketAccept(listener));
        }
    });
    SocketHandle late = SocketCreateStream();
    bool connected;
    {
        Interrupter signals(pthread_self());
        connected = SocketConnect(late, 0x7F000001u, port);
    }
    EXPECT_TRUE(connected) << errno;
    taker.join();
    SocketClose(late);
    for (SocketHandle h : waiting)
        SocketClose(h);
    SocketClose(listener);
}
