#include "rfb/ClientConnection.h"

#include "input/KeyInjector.h"
#include "input/PointerInjector.h"
#include "net/BlockingReads.h"
#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "geometry/RegionBound.h"
#include "rfb/RfbMessages.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

namespace {

// The longest wait for a message: the idle timer and the polling wish are seen at this pace.
const int32 PollIntervalMs = 500;
// While messages keep arriving, changes are looked for at least this often.
const uint32 UpdateCheckMs = 30;
// While the watcher is looking, how soon to come back for what it publishes.
const int32 LookInProgressWaitMs = 2;
// Reported rectangles arrive whenever another process draws; a pending request waits no longer.
const int32 ReportedWaitMs = 20;
// How long a new connection waits for the watcher's first complete look.
const uint32 FirstLookWaitMs = 1000;

// The longest time limit whose milliseconds fit 32 bits; anything longer means never.
const int32 MaxDisconnectSeconds = 4294967;

}  // namespace

void ClientConnection::MessageLoop()
{
    PointerInjector pointer;
    KeyInjector keys;
    seenGeneration = watcher->Generation();
    AddChangedRect(grabber->ScreenRect());
    // Start from a picture no older than this connection.
    watcher->KeepPolling();
    WaitForCompleteLook();

    const bool hasDeadline = disconnectSeconds > 0 && disconnectSeconds <= MaxDisconnectSeconds;
    const uint32 start = TickCountMs();
    const uint32 allowanceMs = static_cast<uint32>(disconnectSeconds) * 1000u;
    uint32 lastCheck = TickCountMs();

    while (running.Get()) {
        SendPendingCutText();
        uint8 type;
        if (!ReceiveExact(&type, 1, NextWaitMs())) {
            if (receiveError != TimedOut) {
                DebugLog("rfbProcessClientMessage: read");
                break;
            }
            if (idleTimer.Expired()) {
                DebugLog(LogFailure, "connection timed out\n");
                break;
            }
            checkDue = false;
            ProcessUpdate();
            lastCheck = TickCountMs();
            continue;
        }
        // A request read before a change of format or encoding is answered in the format it
        // was made in.
        if (checkDue && (type == RfbSetPixelFormat || type == RfbSetEncodings)) {
            checkDue = false;
            ProcessUpdate();
            lastCheck = TickCountMs();
        }
        if (!HandleMessage(type, &keys, &pointer)) {
            break;
        }
        idleTimer.Touch();
        // Measured as elapsed time so that a wrap of the tick counter does not end the
        // connection early or let it run for ever.
        const uint32 now = TickCountMs();
        if (hasDeadline && now - start > allowanceMs) {
            running.Set(false);
        }
        // A viewer that never pauses still gets its updates.
        if (now - lastCheck >= UpdateCheckMs) {
            checkDue = false;
            ProcessUpdate();
            lastCheck = TickCountMs();
        }
    }

    // However the loop ended (a stop, -d, the idle timer, a failure), the viewer sees the end
    // now rather than after the releases below.
    socket->Shutdown();
    // Nothing the viewer held down may stay pressed on the device.
    keys.ReleaseAll();
    pointer.ReleaseButtons();
}

void ClientConnection::WaitForCompleteLook()
{
    const uint32 before = watcher->CompleteLooks();
    watcher->LookSoon();
    const uint32 waitStart = TickCountMs();
    while (watcher->CompleteLooks() == before && running.Get() &&
           TickCountMs() - waitStart < FirstLookWaitMs) {
        SleepMs(LookInProgressWaitMs);
    }
}

int32 ClientConnection::NextWaitMs()
{
    if (checkDue) {
        // Messages already waiting are read first, so a burst of requests is answered once.
        return 0;
    }
    if (!updateRequested) {
        return PollIntervalMs;
    }
    const int32 untilLook = watcher->MsUntilNextLook();
    int32 wait = untilLook == 0 ? LookInProgressWaitMs : untilLook + 1;
    if (reportedChangesOnly.Get() && wait > ReportedWaitMs) {
        wait = ReportedWaitMs;
    }
    return wait < PollIntervalMs ? wait : PollIntervalMs;
}

bool ClientConnection::HandleMessage(uint8 type, KeyInjector* keys, PointerInjector* pointer)
{
    switch (type) {
    case RfbSetPixelFormat:
        return HandleSetPixelFormat();
    case RfbFixColourMapEntries:
        DebugLog(LogFailure, "rfbProcessClientMessage: cannot handle colourmaps\n");
        return false;
    case RfbSetEncodings:
        return HandleSetEncodings();
    case RfbFramebufferUpdateRequest:
        return HandleUpdateRequest();
    case RfbKeyEvent:
        return HandleKeyEvent(keys);
    case RfbPointerEvent:
        return HandlePointerEvent(pointer);
    case RfbClientCutText:
        return HandleClientCutText();
    case RfbSetIdleLimit:
        return HandleSetIdleLimit();
    default:
        DebugLog(LogRefused, "rfbProcessClientMessage: unknown message type %d\n", type);
        return false;
    }
}

bool ClientConnection::HandleSetPixelFormat()
{
    uint8 body[RfbSetPixelFormatBodySize];
    if (!ReceiveExact(body, sizeof body, ConnectionReceiveTimeoutMs)) {
        DebugLog("rfbProcessClientMessage: read");
        return false;
    }
    PixelFormat format;
    ReadPixelFormat(body + 3, &format);
    if (!buffer->SetClientFormat(format)) {
        DebugLog(LogFailure, "remote pixel format invalid\n");
        return false;
    }
    // A colour-map viewer needs the colours of its pixel values before its next update. A
    // true-colour viewer never gets a map; a flag left set makes it resend in full instead.
    if (!format.trueColour) {
        colourMapPending.Set(true);
    }
    return true;
}

bool ClientConnection::HandleSetEncodings()
{
    uint8 head[RfbSetEncodingsHeadSize];
    if (!ReceiveExact(head, sizeof head, ConnectionReceiveTimeoutMs)) {
        DebugLog("rfbProcessClientMessage: read");
        return false;
    }
    const uint32 count = ReadBigEndian16(head + 1);
    bool selected = false;
    for (uint32 i = 0; i < count; ++i) {
        uint8 wire[RfbEncodingSize];
        if (!ReceiveExact(wire, sizeof wire, ConnectionReceiveTimeoutMs)) {
            DebugLog("rfbProcessClientMessage: read");
            return false;
        }
        // The first encoding the buffer accepts stays; the rest of the list is only read.
        if (!selected) {
            selected = buffer->SelectEncoder(static_cast<int32>(ReadBigEndian32(wire)));
        }
    }
    if (!selected) {
        DebugLog(LogInfo, "defaulting to raw encoder\n");
        if (!buffer->SelectEncoder(RfbEncodingRaw)) {
            DebugLog(LogFailure, "failed to select raw encoder!\n");
            return false;
        }
    }
    return true;
}

bool ClientConnection::HandleUpdateRequest()
{
    updateRequested = true;
    uint8 body[RfbUpdateRequestBodySize];
    if (!ReceiveExact(body, sizeof body, ConnectionReceiveTimeoutMs)) {
        DebugLog("rfbProcessClientMessage: read");
        return false;
    }
    const int32 x = ReadBigEndian16(body + 1);
    const int32 y = ReadBigEndian16(body + 3);
    const int32 w = ReadBigEndian16(body + 5);
    const int32 h = ReadBigEndian16(body + 7);
    Rect clipped;
    if (IntersectRect(&clipped, MakeRect(x, y, x + w, y + h), grabber->ScreenRect())) {
        if (body[0] != 0) {
            incrementalRegion.AddRect(clipped);
            BoundRegion(&incrementalRegion);
        } else {
            fullUpdateRegion.AddRect(clipped);
            BoundRegion(&fullUpdateRegion);
        }
    }
    checkDue = true;
    return true;
}

bool ClientConnection::HandleKeyEvent(KeyInjector* keys)
{
    uint8 body[RfbKeyEventBodySize];
    if (!ReceiveExact(body, sizeof body, ConnectionReceiveTimeoutMs)) {
        return false;
    }
    watcher->NoteActivity();
    if (!ignoreInput.Get() && !ignoreKeyboard.Get()) {
        keys->KeyEvent(ReadBigEndian32(body + 3), body[0] != 0);
    }
    return true;
}

bool ClientConnection::HandlePointerEvent(PointerInjector* pointer)
{
    uint8 body[RfbPointerEventBodySize];
    if (!ReceiveExact(body, sizeof body, ConnectionReceiveTimeoutMs)) {
        return false;
    }
    watcher->NoteActivity();
    if (!ignoreInput.Get()) {
        pointer->PointerEvent(
            PointerInjector::ScaleToAbsolute(ReadBigEndian16(body + 1), grabber->Width()),
            PointerInjector::ScaleToAbsolute(ReadBigEndian16(body + 3), grabber->Height()),
            body[0]);
    }
    return true;
}

bool ClientConnection::HandleSetIdleLimit()
{
    uint8 body[RfbSetIdleLimitBodySize];
    if (!ReceiveExact(body, sizeof body, ConnectionReceiveTimeoutMs)) {
        return false;
    }
    // The message can arm the timer but never disarm it.
    if (body[0] != 0) {
        idleTimer.Enable();
        const uint32 seconds = ReadBigEndian32(body + 3);
        if (seconds != 0) {
            idleTimer.SetLimitSeconds(seconds);
        }
    }
    return true;
}
