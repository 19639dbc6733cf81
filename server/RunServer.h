#ifndef VTS_SERVER_RUNSERVER_H
#define VTS_SERVER_RUNSERVER_H

class Server;
struct ServerOptions;

// What the user sees of a run: the control window with its tray icon and dialogs on the
// device, the control socket on the host. Made by the entry function; every call comes from
// the main thread, in this order.
class ServerFrontEnd {
public:
    // The server exists and has not started: the front end takes hold of it.
    virtual void Attach(Server* server) = 0;
    // The server has started: the front end's loop, until the user or a close message ends
    // the program.
    virtual void Run() = 0;
    // The server has been told to stop: the front end lets go of it, before the shutdown's
    // wait.
    virtual void Detach() = 0;

protected:
    ~ServerFrontEnd() {}
};

// One run of the server from start to end, the same on every platform, on the main thread:
//
// 1. The server is made: the grabber and the change watcher (looking from now on), the
//    registry, the password throttle, the clipboard watcher (running).
// 2. The front end attaches; the server starts: the pending table's thread opens the ports
//    and takes every way in, the reverse connector of -c starts calling.
// 3. The front end's loop runs until the program is to end.
// 4. Stop: every connection, the pending table and the connectors are told at once; the
//    front end detaches.
// 5. The one wait of the shutdown (Server::Shutdown), every part bounded, 3 s in all from
//    the stop, plus at most one look at the screen under way: the pending table's thread
//    (it never waits on a peer), the connectors (a name lookup that hangs is abandoned, it
//    holds nothing of theirs), the connections, the clipboard watcher, the change watcher.
// 6. The server is destroyed: what every thread that used it has finished with goes, on the
//    main thread; whatever a thread that did not end may still touch (the registry, the
//    watchers, the grabber, the throttle) is kept for good, since the process ends anyway.
//
// True when every thread ended; false: some still run, and the entry function keeps what
// they use (the socket library, the clock's library) until the process is gone.
bool RunServer(ServerOptions* options, ServerFrontEnd* frontEnd);

#endif
