#include "server/ClipboardWatcher.h"

#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/ClientConnection.h"
#include "rfb/CutText.h"
#include "server/ClientRegistry.h"

ClipboardWatcher::ClipboardWatcher(ClientRegistry* registry)
    : WorkerThread(0), registry(registry), stopRequested(false)
{
    std::memset(&seen, 0, sizeof seen);
}

ClipboardWatcher::~ClipboardWatcher()
{
}

void ClipboardWatcher::RequestStop()
{
    stopRequested.Set(true);
}

uint32 ClipboardWatcher::Run()
{
    // What is on the clipboard at the start is not news to anybody.
    {
        ScopedLock hold(&lock);
        ClipboardReadStamp(MaxCutTextLength, &seen);
    }
    uint32 lastLook = TickCountMs();
    while (!stopRequested.Get()) {
        SleepMs(PollStepMs);
        // Unsigned differences measure the interval across a wrap of the tick count.
        if (TickCountMs() - lastLook < LookIntervalMs) {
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
    const bool anyViewer = AnyViewer();
    uint8* latin1 = 0;
    uint32 latin1Length = 0;
    {
        ScopedLock hold(&lock);
        ClipboardStamp now;
        if (!ClipboardReadStamp(MaxCutTextLength, &now) || SameClipboardStamp(now, seen)) {
            return;
        }
        if (!anyViewer) {
            // Nobody to tell; a viewer that comes later is not sent what it never saw change.
            seen = now;
            return;
        }
        wchar_t* text;
        uint32 length;
        ClipboardStamp read;
        const ClipboardReadResult result =
            ClipboardReadText(MaxCutTextLength, &text, &length, &read);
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
        latin1 = new (std::nothrow) uint8[length + 1];
        if (latin1 == 0) {
            DebugLog(LogFailure, "no memory for the clipboard text\n");
        } else {
            latin1Length = WideToCutText(text, length, latin1);
        }
        delete[] text;
    }
    if (latin1 != 0) {
        OfferToViewers(latin1, latin1Length);
        delete[] latin1;
    }
}

void ClipboardWatcher::OfferToViewers(const uint8* text, uint32 length)
{
    ScopedLock hold(registry->Lock());
    for (uint32 i = 0; i < registry->Count(); ++i) {
        registry->At(i)->QueueCutText(text, length);
    }
}

void ClipboardWatcher::PutText(const uint8* text, uint32 length)
{
    wchar_t* wide = new (std::nothrow) wchar_t[length + 1];
    if (wide == 0) {
        DebugLog(LogFailure, "no memory for the viewer's clipboard text\n");
        return;
    }
    CutTextToWide(text, length, wide);
    wide[length] = 0;
    {
        ScopedLock hold(&lock);
        ClipboardStamp written;
        if (ClipboardWriteText(wide, length, &written)) {
            seen = written;
        } else {
            DebugLog(LogFailure, "cannot put the viewer's text on the clipboard\n");
        }
    }
    delete[] wide;
}
