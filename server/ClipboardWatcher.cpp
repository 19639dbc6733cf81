#include "server/ClipboardWatcher.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "rfb/CutText.h"
#include "server/ClientRegistry.h"

const uint32 ClipboardWatcher::LookIntervalMs;
const uint32 ClipboardWatcher::StopWaitMs;

ClipboardWatcher::ClipboardWatcher(ClientRegistry* registry)
    : WorkerThread(0), registry(registry), stopRequested(false), queued(0), queuedLength(0)
{
    std::memset(&seen, 0, sizeof seen);
}

ClipboardWatcher::~ClipboardWatcher()
{
    delete[] queued;
}

void ClipboardWatcher::RequestStop()
{
    stopRequested.Set(true);
    wake.Set();
}

uint32 ClipboardWatcher::Run()
{
    // What is on the clipboard at the start is not news to anybody.
    ClipboardReadStamp(MaxCutTextLength, &seen);
    uint32 lastLook = TickCountMs();
    while (!stopRequested.Get()) {
        // Unsigned differences measure the interval across a wrap of the tick count.
        const uint32 since = TickCountMs() - lastLook;
        if (since < LookIntervalMs) {
            wake.Wait(LookIntervalMs - since);
        }
        if (stopRequested.Get()) {
            break;
        }
        WriteQueued();
        if (stopRequested.Get() || TickCountMs() - lastLook < LookIntervalMs) {
            continue;
        }
        lastLook = TickCountMs();
        Look();
    }
    return 0;
}

bool ClipboardWatcher::AnyViewer()
{
    ScopedLock hold(registry->Lock());
    return registry->Count() > 0;
}

void ClipboardWatcher::Look()
{
    ClipboardStamp now;
    if (!ClipboardReadStamp(MaxCutTextLength, &now) || SameClipboardStamp(now, seen)) {
        return;
    }
    // A stop may have come while the call waited; the registry may be going.
    if (stopRequested.Get()) {
        return;
    }
    if (!AnyViewer()) {
        // Nobody to tell; a viewer that comes later is not sent what it never saw change.
        seen = now;
        return;
    }
    wchar_t* text;
    uint32 length;
    ClipboardStamp read;
    const ClipboardReadResult result = ClipboardReadText(MaxCutTextLength, &text, &length, &read);
    if (result == ClipboardReadFailed) {
        return;  // tried again at the next look
    }
    seen = read;
    if (result == ClipboardTextTooLong) {
        DebugLog(LogRefused, "clipboard text longer than %u characters not sent\n",
                 MaxCutTextLength);
        return;
    }
    if (result != ClipboardTextRead) {
        return;  // the text went; viewers keep what they have
    }
    // Never more bytes than characters.
    uint8* latin1 = new (std::nothrow) uint8[length + 1];
    uint32 latin1Length = 0;
    if (latin1 == 0) {
        DebugLog(LogFailure, "no memory for the clipboard text\n");
    } else {
        latin1Length = WideToCutText(text, length, latin1);
    }
    delete[] text;
    if (latin1 != 0 && !stopRequested.Get()) {
        OfferToViewers(latin1, latin1Length);
    }
    delete[] latin1;
}

void ClipboardWatcher::OfferToViewers(const uint8* text, uint32 length)
{
    ScopedLock hold(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->QueueCutText(text, length);
    }
}

void ClipboardWatcher::WriteQueued()
{
    uint8* text;
    uint32 length;
    {
        ScopedLock hold(&lock);
        text = queued;
        length = queuedLength;
        queued = 0;
        queuedLength = 0;
    }
    if (text == 0) {
        return;
    }
    wchar_t* wide = new (std::nothrow) wchar_t[length + 1];
    if (wide == 0) {
        DebugLog(LogFailure, "no memory for the viewer's clipboard text\n");
        delete[] text;
        return;
    }
    CutTextToWide(text, length, wide);
    wide[length] = 0;
    delete[] text;
    ClipboardStamp written;
    if (ClipboardWriteText(wide, length, &written)) {
        seen = written;
    } else {
        DebugLog(LogFailure, "cannot put the viewer's text on the clipboard\n");
    }
    delete[] wide;
}

void ClipboardWatcher::PutText(const uint8* text, uint32 length)
{
    // Copied outside the lock: the text may be a mebibyte.
    uint8* copy = new (std::nothrow) uint8[length + 1];
    if (copy == 0) {
        DebugLog(LogFailure, "no memory for the viewer's clipboard text\n");
        return;
    }
    if (length > 0) {
        std::memcpy(copy, text, length);
    }
    uint8* replaced;
    {
        ScopedLock hold(&lock);
        replaced = queued;
        queued = copy;
        queuedLength = length;
    }
    // Only the newest text would stay on the clipboard anyway.
    delete[] replaced;
    wake.Set();
}
