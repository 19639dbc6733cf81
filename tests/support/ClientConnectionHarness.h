#ifndef VTS_TESTS_SUPPORT_CLIENTCONNECTIONHARNESS_H
#define VTS_TESTS_SUPPORT_CLIENTCONNECTIONHARNESS_H

// Plays the listener and the server around one ClientConnection: a real ScreenGrabber over the
// screen the environment names, a listening socket on loopback, and a ClientOwner that destroys
// the connection when its thread hands it back, as the server does. One test thread drives it;
// the handshake runs on a helper thread (the listener's role) so that the test can play the
// viewer meanwhile.
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "net/TcpSocket.h"
#include "rfb/ClientConnection.h"
#include "rfb/ClientOwner.h"
#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"
#include "support/RfbTestClient.h"

namespace testsupport {

class ClientConnectionHarness : public ClientOwner {
public:
    // The grabber is made now, over the screen VTS_SCREEN names at this moment.
    explicit ClientConnectionHarness(bool force8Bit = false);
    // Serves from a watcher (and its grabber) that several harnesses share, as the server's
    // connections do; it must outlive the harness.
    explicit ClientConnectionHarness(ChangeWatcher* shared);
    // Stops a running connection and waits for it; discards one that never started.
    ~ClientConnectionHarness();
    ClientConnectionHarness(const ClientConnectionHarness&) = delete;
    ClientConnectionHarness& operator=(const ClientConnectionHarness&) = delete;

    ScreenGrabber& Grabber() { return *watcher->Grabber(); }
    // Looks at the screen for the connection, as the server's watcher does.
    ChangeWatcher& Watcher() { return *watcher; }

    // Connects client and accepts the server end; creates the connection (thread suspended)
    // and, unless told otherwise, its buffer. Null when any step failed.
    ClientConnection* Accept(RfbTestClient* client, bool createBuffer = true);
    // Runs Handshake on a helper thread; EndHandshake waits for its result.
    void BeginHandshake(bool rfbProtocol = false);
    bool EndHandshake();
    // Starts the connection's thread, as the listener does after a successful handshake.
    void Start();
    // Accept, both sides of the handshake, Start. configure runs on the connection before
    // the handshake, as the listener applies the options.
    bool Connect(RfbTestClient* client, const std::string& password = std::string(),
                 const std::function<void(ClientConnection&)>& configure = nullptr);
    // Destroys a connection that never started, as the listener discards a refused one.
    void Discard();

    // Runs action on the connection while it is guaranteed to exist (the server's list lock);
    // false when it has already been removed.
    bool WithConnection(const std::function<void(ClientConnection&)>& action);
    // True once the connection's thread handed it back and it was destroyed.
    bool WaitRemoved(int timeoutMs);
    bool Removed();

    virtual void RemoveClient(ClientConnection* connection);

private:
    std::unique_ptr<ScreenGrabber> ownGrabber;
    std::unique_ptr<ChangeWatcher> ownWatcher;  // declared after the grabber it uses
    ChangeWatcher* watcher;
    TcpSocket listener;
    ClientConnection* connection = nullptr;
    bool started = false;
    bool removed = false;
    std::future<bool> handshake;
    std::mutex mutex;
    std::condition_variable changed;
};

// Stores password as the server password ("" clears it), as the password dialog would. On the
// host the store is a private folder for the test process (VTS_HOME, set on first use); under
// Wine it is the registry of the Wine prefix, so tests clear it again.
void SetStoredPassword(const std::string& password);

// Sends the log sink to a private file for one scope (VTS_LOG, VTS_LOG_LEVEL 9). Construct it
// while no other thread logs; the earlier settings are read again on destruction.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string Text() const;
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    std::string path;
    std::optional<std::string> earlierLog;
    std::optional<std::string> earlierLevel;
};

}  // namespace testsupport

#endif
