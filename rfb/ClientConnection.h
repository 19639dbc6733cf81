#ifndef VTS_RFB_CLIENTCONNECTION_H
#define VTS_RFB_CLIENTCONNECTION_H

#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "rfb/CutTextSlot.h"
#include "geometry/Rect.h"
#include "geometry/Region.h"
#include "net/TcpSocket.h"
#include "platform/Socket.h"
#include "rfb/ClientMessageParser.h"
#include "platform/CriticalSection.h"
#include "rfb/ContinuousUpdates.h"
#include "rfb/DesktopSizeRect.h"
#include "rfb/IdleTimer.h"
#include "rfb/ViewerCapabilities.h"
#include "platform/WorkerThread.h"
#include "screen/UpdateSink.h"

class ChangeWatcher;
class ClientBuffer;
class ClientOwner;
class ClipboardSink;
class CursorSource;
struct CursorShape;
class KeyInjector;
class PointerInjector;
class RectList;
class ScreenGrabber;
class ByteStream;

// What the server's options give every connection, fixed when it is admitted.
struct ConnectionSettings {
    ConnectionSettings()
        : ignoreInput(false), ignoreKeyboard(false), viewOnly(false), disconnectSeconds(0),
          zrleAllowed(true), clipboard(0), sendStallLimitMs(TcpSocket::SendStallLimitMs),
          cursor(0)
    {
    }

    bool ignoreInput;
    bool ignoreKeyboard;
    // The viewer authenticated with the view-only password: its keys, pointer and clipboard
    // text are ignored for good, whatever the user interface does with ignoreInput.
    bool viewOnly;
    // End the connection this many seconds after the loop starts; 0 = never.
    int32 disconnectSeconds;
    // Whether the viewer may be served ZRLE, or gets its next encoding instead.
    bool zrleAllowed;
    // Where a viewer's clipboard text goes; null drops it. Must outlive the connection.
    ClipboardSink* clipboard;
    // A viewer that takes nothing of what it was sent for this long is ended.
    uint32 sendStallLimitMs;
    // Where the pointer shape comes from; null sends none. Must outlive the connection.
    CursorSource* cursor;
};

// One admitted viewer's RFB connection after ServerInit, and the thread that serves it.
//
// The handshake has run before (ServerHandshake, on the thread that drives every pending
// connection); admission creates the connection with the stream and its settings, Prepare
// gives it its client buffer in the screen's format, the admission sends ServerInit and then
// Start runs the message loop on the connection's own thread. At its end the connection hands
// itself to ClientOwner::RemoveClient, which destroys it. Its pixels come from the shared
// ChangeWatcher, which tells it what changed; it never reads the display itself.
//
// The message loop reads whatever has arrived into a ClientMessageParser, which calls the
// handlers below per message; nothing waits inside a message, and a message begun must go on
// within the receive limit. What the viewer has not taken of what was sent is watched: when it
// has not shrunk for the send stall limit, the viewer is ended. So is a viewer that, after an
// update, sends nothing at all (not even its next request) for that long: a frozen viewer
// whose last update fitted the system's buffers would otherwise hold its place for good.
//
// The connection's own thread owns every field except the flags below and reportedRegion.
// Other threads may, while the owner guarantees the connection exists (the registry's lock):
// - store running (false to stop it), colourMapPending (true when the palette changed) and
//   reportedChangesOnly, and call SetIgnoreInput and Stop, all without a lock;
// - call AddReportedRect (the user-interface thread), which hands the rectangle to the change
//   watcher;
// - call QueueCutText (the clipboard watcher);
// - read Socket() for the peer's address.
class ClientConnection : public WorkerThread, private ClientMessageHandler, private UpdateSink {
public:
    // Takes ownership of the stream; the watcher (with its grabber) and owner must outlive the
    // connection. Nothing screen-sized is allocated before Prepare.
    ClientConnection(ByteStream* socket, ChangeWatcher* watcher, ClientOwner* owner,
                     const ConnectionSettings& settings);
    // Closes the socket first, then releases the buffer and the regions.
    virtual ~ClientConnection();

    // The admission, before ServerInit: creates the client buffer in the screen's own format.
    // False (logged) when there is no memory, no thread, or the screen cannot be served; the
    // connection is then to be destroyed without being started.
    bool Prepare();

    void SetIgnoreInput(bool ignore);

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

protected:
    virtual uint32 Run();

private:
    ClientConnection(const ClientConnection&);
    ClientConnection& operator=(const ClientConnection&);

    // ClientMessageHandler: one call per message the parser has read whole.
    virtual bool OnSetPixelFormat(const PixelFormat& format);
    virtual bool OnEncodings(const int32* encodings, uint32 count, bool first, bool last);
    virtual bool OnUpdateRequest(bool incremental, int32 x, int32 y, int32 width, int32 height);
    virtual bool OnKeyEvent(bool down, uint32 key);
    virtual bool OnPointerEvent(uint8 buttons, int32 x, int32 y);
    virtual bool OnCutText(const uint8* text, uint32 length);
    virtual bool OnCutTextSkipped(uint32 length, bool tooLong);
    virtual bool WantsCutText();
    virtual bool OnSetIdleLimit(bool enable, uint32 seconds);
    virtual bool OnEnableContinuousUpdates(bool enable, int32 x, int32 y, int32 width,
                                           int32 height);
    virtual bool OnFence(uint32 flags, const uint8* payload, uint32 length);
    virtual bool OnSetDesktopSize(int32 width, int32 height, uint32 screens);
    void SendPendingCutText();

    // The screen's size (ScreenSizeUpdates.cpp), connection thread only.
    Rect ScreenArea() const { return MakeRect(0, 0, screenWidth, screenHeight); }
    // Before an update: when the watcher's screen has another size, the viewer follows it
    // (its regions start again from the whole new screen, the size goes first in the next
    // update) or, taking neither DesktopSize nor ExtendedDesktopSize, is ended. False when
    // the connection is to end. serial, width, height: the watcher's screen size.
    bool FollowScreenSize(uint32 serial, int32 width, int32 height);
    // Puts the size into the next update, as ExtendedDesktopSize where the viewer takes it.
    void QueueScreenSize(int32 reason, int32 status);
    uint32 PseudoRectCount() const { return pseudoCount + (sizeRectSize > 0 ? 1 : 0); }

    // Pseudo-encodings (PseudoUpdates.cpp), connection thread only.
    // SetEncodings: what the viewer can take besides pixels; announces fences and
    // continuous updates the first time they are listed.
    void NoteEncodings(const int32* encodings, uint32 count, bool first, bool last);
    bool SendFence(uint32 flags, const uint8* payload, uint32 length);
    bool SendEndOfContinuousUpdates();
    // With continuous updates on: asks for the area again and says whether the pace allows
    // an update now. True when they are off.
    bool ContinuousUpdateMayGo();
    // After an update: our fence request, when continuous updates are paced by fences.
    void ContinuousUpdateSent();
    // Takes a changed pointer shape into the pseudo-rectangles of the next update.
    void PreparePseudoRects();
    // Sends (and forgets) what PreparePseudoRects made; false when the send failed.
    bool SendPseudoRects();
    bool SendLastRect();

    // Waits up to waitMs for input (in short slices, so that a stop is seen); 1 when bytes
    // are there, 0 when none came, negative when the stream failed.
    int32 WaitForInput(int32 waitMs);
    // Whether what the viewer was sent has sat untaken for the send stall limit.
    bool SendQueueStalled(uint32 nowMs);
    // A request was read before a change of format or encoding: it is answered in the format
    // it was made in.
    void AnswerPendingRequest();

    // Message loop: how long to wait for the next message before looking for changes.
    int32 NextWaitMs();
    // Asks the watcher for a complete look and waits (a bounded time) until one has been done.
    void WaitForCompleteLook();

    // Update tracking and sending, connection thread only.
    void AddChangedRect(const Rect& rect);
    void ProcessUpdate();
    void TakeWatcherChanges(bool polling);
    void AddWatcherChanges(bool polling, const Region& found, const Region& reported);
    bool SendUpdate();
    bool SendHeader(uint32 count);
    bool SendColourMap();
    bool SendRects(RectList* list);
    // UpdateSink: the gathered bytes of an update to the stream.
    virtual bool Send(const uint8* data, int32 length);
    void SendFailed();
    // Adds bytes to the update being gathered; on failure the connection ends (SendFailed).
    bool Gather(const uint8* data, int32 length);

    ChangeWatcher* watcher;
    ScreenGrabber* grabber;
    ByteStream* socket;
    ConnectionSettings settings;
    ClientBuffer* buffer;
    ClientOwner* owner;
    Region fullUpdateRegion;
    Region changedRegion;
    Region incrementalRegion;
    // While only reported rectangles count: what the looks found changed and no report has
    // let out yet.
    Region unreportedRegion;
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
    CutTextSlot pendingCutText;
    ClientMessageParser parser;
    // Set for the message loop's lifetime: where key and pointer events go.
    KeyInjector* keys;
    PointerInjector* pointer;
    // The encoding chosen so far from the SetEncodings being read.
    bool encodingSelected;
    uint32 lastQueued;       // what the viewer had not taken when the stall clock started
    uint32 takenAtStart;     // what it had taken by then
    uint32 queueSince;       // when the stall clock started
    uint32 queueCheckedAt;   // when the socket's queue was last asked
    // An update went out and nothing has come from the viewer since (sentAt: when).
    bool awaitingViewer;
    uint32 sentAt;
    uint32 lastCheck;        // when changes were last looked for
    // Made readable by the watcher when it publishes, for the message loop's wait; or none.
    SocketHandle waker;
    // The watcher keeps the waker for its next publication (or has already woken it).
    bool wakerArmed;
    // Pseudo-encodings: what the last SetEncodings asked for, and the one being read.
    ViewerCapabilities capabilities;
    ViewerCapabilities listing;
    bool fenceAnnounced;
    bool continuousAnnounced;
    ContinuousUpdates continuous;
    uint32 cursorSeen;        // the cursor source's serial the viewer has
    CursorShape* cursorShape;
    uint8* pseudoBytes;       // CursorRectMaxBytes
    uint32 pseudoSize;
    uint32 pseudoCount;       // pseudo-rectangles waiting in pseudoBytes for the next update
    // The screen's size as this viewer knows it, and the watcher's serial of that size.
    int32 screenWidth;
    int32 screenHeight;
    uint32 sizeSerial;
    // A size pseudo-rectangle for the next update, which it starts; none while sizeRectSize is 0.
    uint8 sizeRect[ExtendedDesktopSizeRectBytes];
    uint32 sizeRectSize;
};

#endif
