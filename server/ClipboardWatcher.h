#ifndef VTS_SERVER_CLIPBOARDWATCHER_H
#define VTS_SERVER_CLIPBOARDWATCHER_H

#include "platform/AtomicFlag.h"
#include "platform/Clipboard.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"
#include "platform/Signal.h"
#include "platform/WorkerThread.h"
#include "rfb/ClipboardSink.h"

class ClientRegistry;

// The one watcher of the machine's clipboard for the whole server, and the way viewers' text
// gets onto it.
//
// Every clipboard call runs on the watcher's own thread, never under a lock: a clipboard call
// may wait for as long as another program holds the clipboard (on the device, GetClipboardData
// waits on a hung owner), and nobody else may wait with it. The clipboard gives no notice of a
// change, so the thread looks once a second (a cheap stamp, the text only when the stamp
// moved). When another program has put new text there, it is turned into Latin-1 once and
// offered to every registered connection, under the registry's list lock; each connection
// sends it from its own thread. A viewer's text handed to PutText is queued and written by
// the thread, which records the stamp of what it wrote, so that it does not take our own write
// for a change and nobody gets it back.
//
// The Server creates and starts it, and at its end stops it: RequestStop, then a Wait whose
// bound (StopWaitMs) keeps a hung clipboard from holding the exit. When Wait gives true the
// thread has ended and the watcher may go with the registry. When it gives false the thread is
// still inside a clipboard call and touches the watcher when the call returns: the owner then
// keeps the watcher for good, never destroys it, and the process ends without waiting for the
// thread. The registry need not stay for it: once stopped, the thread does not reach the
// registry after the call it is in returns. Connections may outlive the server and keep calling
// PutText, so the object itself is released with the abandoned registry
// (ClientRegistry::Abandon), and only once its thread has ended.
class ClipboardWatcher : public WorkerThread, public ClipboardSink {
public:
    // The registry must stay until the thread has ended, or until a Wait after RequestStop
    // gave false.
    explicit ClipboardWatcher(ClientRegistry* registry);
    // Only when the thread has ended (Wait gave true) or was never started.
    virtual ~ClipboardWatcher();

    // The watcher's thread: looks and writes until RequestStop; returns 0.
    virtual uint32 Run();

    // Any thread: the watcher's thread ends at once when it waits, or as soon as the clipboard
    // call it is in returns; it makes no clipboard call and no offer after that. A queued text
    // not yet written then stays off the clipboard. WorkerThread::Wait(timeoutMs) tells whether
    // the thread ended.
    void RequestStop();

    // Any connection thread: queues length bytes of a viewer's Latin-1 text for the clipboard
    // and returns without waiting on it; a newer text replaces one not yet written. Failures
    // are logged; nothing is reported back to the viewer.
    virtual void PutText(const uint8* text, uint32 length);

    static const uint32 LookIntervalMs = 1000;
    // What an owner waits for the thread after RequestStop: ample for a look or a write that
    // returns, short enough that a hung clipboard does not hold the server's exit.
    static const uint32 StopWaitMs = 1000;

private:
    ClipboardWatcher(const ClipboardWatcher&);
    ClipboardWatcher& operator=(const ClipboardWatcher&);

    // One look at the clipboard; hands a change to the connections.
    void Look();
    // Puts the queued text, if any, on the clipboard.
    void WriteQueued();
    // Whether a viewer is registered now.
    bool AnyViewer();
    void OfferToViewers(const uint8* text, uint32 length);

    ClientRegistry* registry;
    AtomicFlag stopRequested;
    // Set by PutText and RequestStop, so that the thread need not wait for its next look.
    Signal wake;
    // Guards queued and queuedLength only; never held across a clipboard call.
    CriticalSection lock;
    // A viewer's text not yet written (a block of queuedLength + 1 bytes), or null.
    uint8* queued;
    uint32 queuedLength;
    // The watcher's thread only: the stamp of the clipboard text that viewers already have,
    // or that is ours.
    ClipboardStamp seen;
};

#endif
