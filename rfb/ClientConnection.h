#ifndef VTS_RFB_CLIENTCONNECTION_H
#define VTS_RFB_CLIENTCONNECTION_H

#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "rfb/CutTextSlot.h"
#include "geometry/Rect.h"
#include "geometry/Region.h"
#include "platform/CriticalSection.h"
#include "rfb/IdleTimer.h"
#include "platform/WorkerThread.h"

class AuthThrottle;
class ChangeWatcher;
class ClientBuffer;
class ClientOwner;
class ClipboardSink;
class KeyInjector;
class PointerInjector;
class RectList;
class ScreenGrabber;
class ByteStream;

// One viewer's RFB connection, and the thread that serves it.
//
// Served from the start (the server's way, ServeFromStart): whoever hands the server a stream
// creates the connection (thread suspended), calls CreateBuffer, SetIgnoreInput,
// SetIgnoreKeyboard, sets disconnectSeconds, calls ServeFromStart and Start. The connection's
// own thread then opens the stream, runs the handshake, in which it asks its owner to admit it
// (ClientOwner::AdmitClient) before ServerInit, runs the message loop and finally hands itself to
// ClientOwner::RemoveClient, which destroys it; when it ends before admission it hands itself
// to ClientOwner::DiscardClient instead. Without ServeFromStart its creator runs Handshake
// itself and registers the connection before Start; the thread then runs only the message
// loop. Its pixels come from the shared ChangeWatcher, which tells it what changed; it never
// reads the display itself.
//
// The connection's own thread owns every field except the flags below and reportedRegion.
// Other threads may, while the owner guarantees the connection exists (the server's list
// lock, whether the connection is admitted or still in its handshake):
// - store running (false to stop it), colourMapPending (true when the palette changed) and
//   reportedChangesOnly, and call SetIgnoreInput and Stop, all without a lock;
// - call AddReportedRect (the user-interface thread, holding the server's list lock), which
//   hands the rectangle to the change watcher;
// - call QueueCutText (the clipboard watcher, holding the server's list lock);
// - read Socket() for the peer's address.
class ClientConnection : public WorkerThread {
public:
    // Takes ownership of the stream; the watcher (with its grabber) and owner must outlive the
    // connection.
    ClientConnection(ByteStream* socket, ChangeWatcher* watcher, ClientOwner* owner);
    // Closes the socket first, then releases the buffer and the regions.
    virtual ~ClientConnection();

    // The longest a viewer may take to answer the authentication challenge: long enough for a
    // person to type the password after the viewer has asked for it.
    static const int32 ChallengeResponseLimitMs = 60000;

    // Creator, before Start. False when no client buffer could be created; such a connection
    // can only be discarded.
    bool CreateBuffer();
    void SetIgnoreInput(bool ignore);
    void SetIgnoreKeyboard(bool ignore);
    // Where a viewer's clipboard text goes; without one (null, the default) it is dropped.
    // Must outlive the connection.
    void SetClipboard(ClipboardSink* clipboard);
    // Listener thread, before the handshake: whether the viewer may be served ZRLE (the
    // default) or gets its next encoding instead.
    void AllowZrle(bool allow);

    // Creator, before Start: the thread opens the stream and handshakes (greeting with
    // rfbProtocol's version text) and asks the owner for admission before its message loop.
    void ServeFromStart(bool rfbProtocol);

    // rfbProtocol greets with the standard version text instead of our own. True when the
    // viewer is ready for normal messages (served from the start: and admitted); false:
    // discard the connection. Runs on the connection's thread when served from the start, else
    // on its creator's. Every read has a limit for its whole message, so a peer cannot hold
    // the connection longer than that.
    bool Handshake(bool rfbProtocol);

    // Any thread that guarantees the connection exists: clears running and shuts the stream
    // down, so that a thread blocked in a send or a read returns at once.
    void Stop();

    // Any thread: a rectangle that another process reported as changed. Switches the
    // connection to reportedChangesOnly and asks the watcher to capture it now.
    void AddReportedRect(const Rect& rect);

    // Any thread: clipboard text (Latin-1) for the viewer, sent as ServerCutText from the
    // connection's thread before its next message is read; a newer text replaces one not yet
    // sent.
    void QueueCutText(const uint8* text, uint32 length);

    ByteStream* Socket() const { return socket; }

    // Connection thread: the body of Run. Returns when the connection is to end.
    void MessageLoop();

    // The message loop goes on while set (from construction on); cleared to end the connection.
    AtomicFlag running;
    // The colours of the viewer's pixel values are new to it (a new colour-map format, or a
    // palette change): a colour-map viewer is sent SetColourMapEntries before its next update;
    // a true-colour viewer of a palette screen is sent the requested area in full instead.
    AtomicFlag colourMapPending;
    // Compare only reported rectangles instead of polling the whole screen.
    AtomicFlag reportedChangesOnly;
    // End the connection this many seconds after the loop starts; 0 = never. Set by the
    // listener before the handshake.
    int32 disconnectSeconds;
    // Slows down password guessing across connections; null: not throttled. Set by the
    // listener before the handshake; must outlive it.
    AuthThrottle* authThrottle;

protected:
    virtual uint32 Run();

private:
    ClientConnection(const ClientConnection&);
    ClientConnection& operator=(const ClientConnection&);

    // Handshake steps.
    bool SendUint32(uint32 value);
    bool ReceiveExact(void* buffer, int32 length, int32 timeoutMs);
    bool ReceiveWithin(void* buffer, int32 length, int32 limitMs);

    // Message loop: each handler reads its message's body; false ends the loop.
    bool HandleMessage(uint8 type, KeyInjector* keys, PointerInjector* pointer);
    bool HandleSetPixelFormat();
    bool HandleSetEncodings();
    bool HandleUpdateRequest();
    bool HandleKeyEvent(KeyInjector* keys);
    bool HandlePointerEvent(PointerInjector* pointer);
    bool HandleSetIdleLimit();
    bool HandleClientCutText();
    bool SkipCutText(uint32 length);
    void SendPendingCutText();

    // Message loop: how long to wait for the next message before looking for changes.
    int32 NextWaitMs();
    // Asks the watcher for a complete look and waits (a bounded time) until one has been done.
    void WaitForCompleteLook();

    // Update tracking and sending, connection thread only.
    void AddChangedRect(const Rect& rect);
    void ProcessUpdate();
    bool SendUpdate();
    bool SendHeader(uint32 count);
    bool SendColourMap();
    bool SendRects(RectList* list);
    bool SendRect(const Rect& rect);

    ChangeWatcher* watcher;
    ScreenGrabber* grabber;
    ByteStream* socket;
    bool servedFromStart;  // set by the creator before Start
    bool greetRfb;
    ClientBuffer* buffer;
    ClientOwner* owner;
    Region fullUpdateRegion;
    Region changedRegion;
    Region incrementalRegion;
    bool updateRequested;
    // A request arrived: look for changes as soon as no further message is waiting.
    bool checkDue;
    // The watcher's generation whose changes are in changedRegion.
    uint32 seenGeneration;
    // Whether the last update attempt took the watcher's polled changes.
    bool pollingBefore;
    AtomicFlag ignoreInput;
    AtomicFlag ignoreKeyboard;
    IdleTimer idleTimer;
    ClipboardSink* clipboard;
    CutTextSlot pendingCutText;
    int32 receiveError;
};

#endif
