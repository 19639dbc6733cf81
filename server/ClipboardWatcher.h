#ifndef VTS_SERVER_CLIPBOARDWATCHER_H
#define VTS_SERVER_CLIPBOARDWATCHER_H

#include "platform/AtomicFlag.h"
#include "platform/Clipboard.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"
#include "platform/WorkerThread.h"
#include "rfb/ClipboardSink.h"

class ClientRegistry;

// The one watcher of the machine's clipboard for the whole server, and the way viewers' text
// gets onto it.
//
// The clipboard gives no notice of a change, so the watcher's own thread looks once a second
// (a cheap stamp, the text only when the stamp moved). When another program has put new text
// there, it is turned into Latin-1 once and offered to every registered connection, under the
// registry's list lock; each connection sends it from its own thread. Text a viewer sent is
// written through PutText, which records the stamp of what it wrote, so the watcher does not
// take our own write for a change and nobody gets it back.
//
// The Server creates and starts it, and at its end stops it (RequestStop, Wait) before the
// registry may go. Connections may outlive the server and keep calling PutText, so the object
// itself is released with the abandoned registry (ClientRegistry::Abandon).
class ClipboardWatcher : public WorkerThread, public ClipboardSink {
public:
    // The registry must stay until the thread has ended.
    explicit ClipboardWatcher(ClientRegistry* registry);
    virtual ~ClipboardWatcher();

    // The watcher's thread: looks until RequestStop; returns 0.
    virtual uint32 Run();

    // Any thread: the watcher's thread ends within about PollStepMs.
    void RequestStop();

    // Any connection thread: puts length bytes of a viewer's Latin-1 text on the clipboard.
    // Failures are logged; nothing is reported back to the viewer.
    virtual void PutText(const uint8* text, uint32 length);

    static const uint32 LookIntervalMs = 1000;
    static const uint32 PollStepMs = 50;

private:
    ClipboardWatcher(const ClipboardWatcher&);
    ClipboardWatcher& operator=(const ClipboardWatcher&);

    // One look at the clipboard; hands a change to the connections.
    void Look();
    // Whether a viewer is registered now.
    bool AnyViewer();
    void OfferToViewers(const uint8* text, uint32 length);

    ClientRegistry* registry;
    AtomicFlag stopRequested;
    // Serialises our clipboard reads and writes, and guards seen.
    CriticalSection lock;
    // The stamp of the clipboard text that viewers already have, or that is ours.
    ClipboardStamp seen;
};

#endif
