#ifndef VTS_TESTS_SUPPORT_CLIENTCONNECTIONHARNESS_H
#define VTS_TESTS_SUPPORT_CLIENTCONNECTIONHARNESS_H

// Serves one viewer at a time through the real way in: a pending table listening on a
// loopback port of its own (the handshake and the admission), a registry that gives the
// admitted connection its thread and destroys it at its end, over a real ScreenGrabber and
// change watcher for the screen the environment names. One test thread drives it and plays
// the viewer meanwhile.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/AuthThrottle.h"
#include "rfb/ClientConnection.h"
#include "screen/ChangeWatcher.h"
#include "screen/CursorSource.h"
#include "screen/ScreenGrabber.h"
#include "server/ClientRegistry.h"
#include "server/PendingConnections.h"
#include "server/ServerOptions.h"
#include "support/RfbTestClient.h"

namespace testsupport {

class ClientConnectionHarness {
public:
    // The grabber is made now, over the screen VTS_SCREEN names at this moment.
    explicit ClientConnectionHarness(bool force8Bit = false);
    // Serves from a watcher (and its grabber) that several harnesses share, as the server's
    // connections do; it must outlive the harness. The pointer shape comes from sharedCursor,
    // which that watcher refreshes (null: no pointer shape is sent).
    explicit ClientConnectionHarness(ChangeWatcher* shared, CursorSource* sharedCursor = nullptr);
    // Stops the pending table and a running connection and waits for them.
    ~ClientConnectionHarness();
    ClientConnectionHarness(const ClientConnectionHarness&) = delete;
    ClientConnectionHarness& operator=(const ClientConnectionHarness&) = delete;

    ScreenGrabber& Grabber() { return *watcher->Grabber(); }
    // Looks at the screen for the connection, as the server's watcher does.
    ChangeWatcher& Watcher() { return *watcher; }
    // The options the pending table admits with; change them before the viewer connects.
    ServerOptions& Options() { return options; }
    // Password attempts are judged by throttle (null: none) from the next Accept on.
    void UseThrottle(AuthThrottle* throttle);
    // The same for the pace of wrong answers, the questions to the local user and the TLS
    // layer (each null: none).
    void UseSecurity(GuessPacer* pacer, AccessQuestions* questions, TlsLayer* tls);

    // Connects client to the table's port (greeted with the standard version text when
    // rfbProtocol); the table takes it from there. False when the connect failed.
    bool Accept(RfbTestClient* client, bool rfbProtocol = false);
    // The same through a port of the test's own that leads to TablePort (a relay).
    bool AcceptAt(RfbTestClient* client, int port);
    int TablePort();
    // Waits until the viewer was admitted (true; also when its connection has ended already)
    // or refused (false): closed before admission, or not prepared at admission (such as a
    // screen no viewer format can be made from), for up to timeoutMs.
    bool WaitAdmitted(int timeoutMs = 70000);
    // Accept, both sides of the handshake, admission. configure adjusts the options first.
    bool Connect(RfbTestClient* client, const std::string& password = std::string(),
                 const std::function<void(ServerOptions&)>& configure = nullptr);

    // Runs action on the admitted connection while it is guaranteed to exist (the registry's
    // lock); false when there is none.
    bool WithConnection(const std::function<void(ClientConnection&)>& action);
    // True once the admitted connection's thread has ended and it was destroyed.
    bool WaitRemoved(int timeoutMs);
    bool Removed();

private:
    // Counts the connections that ended, so that one admitted and gone already is told from
    // one that was never registered.
    class Registry : public ClientRegistry {
    public:
        void RemoveClient(ClientConnection* connection) override;
        std::atomic<uint32_t> removals{0};
    };

    void StartTable();

    // The pointer shape admitted connections send, refreshed by the own watcher's looks: the
    // default dot where the screen has none. Declared before the watcher that uses it.
    CursorSource ownCursor{CursorStyleDot};
    CursorSource* cursor = &ownCursor;
    std::unique_ptr<ScreenGrabber> ownGrabber;
    std::unique_ptr<ChangeWatcher> ownWatcher;  // declared after the grabber it uses
    ChangeWatcher* watcher;
    ServerOptions options;
    Registry registry;
    AuthThrottle* throttle = nullptr;
    GuessPacer* pacer = nullptr;
    AccessQuestions* questions = nullptr;
    TlsLayer* tls = nullptr;
    std::unique_ptr<PendingConnections> table;
    PendingConnections::Totals before{};
    uint32_t removalsBefore = 0;
    bool wasAdmitted = false;
};

// Stores password as the server password ("" clears it), as the password dialog would. On the
// host the store is a private folder for the test process (VTS_HOME, set on first use); under
// Wine it is the registry of the Wine prefix, so tests clear it again.
void SetStoredPassword(const std::string& password);
// The same for the view-only password.
void SetStoredViewPassword(const std::string& password);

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
