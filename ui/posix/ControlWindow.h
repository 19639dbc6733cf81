#ifndef VTS_UI_POSIX_CONTROLWINDOW_H
#define VTS_UI_POSIX_CONTROLWINDOW_H

#include "net/TcpSocket.h"
#include "platform/Types.h"
#include "platform/VersionResource.h"
#include "ui/posix/ChannelRecord.h"
#include "ui/posix/ControlChannel.h"

class Server;
struct ServerOptions;

// The host form of the hidden control window: the program's identity is the control channel's
// socket, and the window messages arrive there as records (ui/posix/ChannelRecord.h). Every
// message becomes one Server operation, a status dialog answer or the end of the run; the
// tray icon's click shows the status to the channel's watchers.
//
// Owned by the entry function for the whole run; every method runs on the main thread, which
// is the user-interface thread. The server and the options are not owned; the options are the
// record the server was made with, whose two switches the status dialog sets.
class ControlWindow {
public:
    // Only stores the values.
    ControlWindow(ModuleHandle instance, Server* server, ServerOptions* options);
    ~ControlWindow();  // Destroy

    // Blocks SIGINT and SIGTERM for the whole process, so that RunMessageLoop alone takes them,
    // as a WM_CLOSE. Main thread, before any other thread exists (threads inherit the mask).
    static void PrepareCloseSignals();

    // Opens the channel: makes the folder (0700), binds the socket (0600) and listens. A
    // socket file that nobody serves is stale and replaced. False when the channel cannot be
    // opened or another instance serves it.
    bool Create();
    // Serves the channel until the window is closed: WM_CLOSE, SIGINT or SIGTERM.
    void RunMessageLoop();
    // Closes every connection and the channel and removes the socket file. Also after a failed
    // Create; a second call does nothing.
    void Destroy();

    // The window procedure: acts on one message and fills *reply with the answer its sender
    // gets (a ChannelAck naming the message, or the status dialog's reply).
    void WindowProc(const ChannelRecord& message, ChannelRecord* reply);

    // The oldest viewer's address, which the status dialog shows; empty text without one.
    AddressText ClientAddress();

    ModuleHandle Instance() const { return instance; }
    Server* TheServer() const { return server; }
    ServerOptions* Options() const { return options; }

    static const uint32 MaxConnections = 32;
    // A connection that is not a watcher and completes no record for this long is closed, so
    // that a stuck or hostile peer cannot hold a slot for good.
    static const uint32 IdleConnectionMs = 10000;

private:
    ControlWindow(const ControlWindow&);
    ControlWindow& operator=(const ControlWindow&);

    struct Connection {
        int socket;
        bool watcher;
        uint32 lastRecordMs;  // when it connected or last completed a record
        ChannelReader reader;
    };

    bool OpenListener();
    void AcceptConnection();
    // False when the connection is to be closed.
    bool ServeConnection(Connection* connection);
    bool Dispatch(Connection* connection, const ChannelRecord& record);
    void DropIdleConnections();
    // Tells the watchers about the oldest open question to the local user when it is new.
    void AnnounceQuestion();
    // The oldest open question as a record; false when there is none.
    bool QuestionRecord(ChannelRecord* record);
    void CloseConnection(uint32 index);

    ModuleHandle instance;
    Server* server;
    ServerOptions* options;
    bool windowExists;  // false from WM_CLOSE on: the loop ends
    bool socketBound;   // the socket file is ours to remove
    int listenSocket;
    int signalSocket;
    char socketPath[ChannelPathSize];
    uint32 connectionCount;
    Connection connections[MaxConnections];
    uint32 announcedQuestion;  // the id of the question the watchers were told about last
};

#endif
