#include "rfb/ClientConnection.h"

#include "input/KeyInjector.h"
#include "input/PointerInjector.h"
#include "net/ByteStream.h"
#include "platform/MillisecondClock.h"
#include "platform/Socket.h"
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
// Without a waker, while the watcher is looking: how soon to come back for what it publishes.
const int32 LookInProgressWaitMs = 2;
// Without a waker: reported rectangles arrive whenever another process draws; a pending
// request waits no longer.
const int32 ReportedWaitMs = 20;
// How long a new connection waits for the watcher's first complete look.
const uint32 FirstLookWaitMs = 1000;
// A message begun must go on within this long.
const int32 ReceiveLimitMs = 5000;
// The longest single wait for input: how late a stop may be noticed where the platform's wait
// does not wake for a shut-down socket.
const int32 WaitSliceMs = 200;
// How often the socket's send queue is asked whether the viewer takes what it is sent.
const uint32 QueueCheckMs = 100;
// What one read takes from the stream at most.
const int32 ReadChunkSize = 4096;

// The longest time limit whose milliseconds fit 32 bits; anything longer means never.
const int32 MaxDisconnectSeconds = 4294967;

}  // namespace

void ClientConnection::MessageLoop()
{
    PointerInjector pointerInjector;
    KeyInjector keyInjector;
    keys = &keyInjector;
    pointer = &pointerInjector;
    // Without one the connection comes back on the watcher's schedule instead.
    waker = SocketCreateWaker();
    seenGeneration = watcher->Generation();
    AddChangedRect(ScreenArea());
    // Start from a picture no older than this connection.
    watcher->KeepPolling();
    WaitForCompleteLook();

    const int32 disconnectSeconds = settings.disconnectSeconds;
    const bool hasDeadline = disconnectSeconds > 0 && disconnectSeconds <= MaxDisconnectSeconds;
    const uint32 start = TickCountMs();
    const uint32 allowanceMs = static_cast<uint32>(disconnectSeconds) * 1000u;
    lastCheck = TickCountMs();
    queueSince = MillisecondClock::Now();
    // When the last byte came: a message begun must go on within the receive limit.
    uint32 lastByte = MillisecondClock::Now();

    while (running.Get()) {
        SendPendingCutText();
        // Measured as elapsed time so that a wrap of the tick counter does not end the
        // connection early or let it run for ever.
        if (hasDeadline && TickCountMs() - start > allowanceMs) {
            break;
        }
        if (SendQueueStalled(MillisecondClock::Now())) {
            DebugLog(LogRefused, "viewer takes nothing of what it was sent, connection ended\n");
            break;
        }
        const int32 ready = WaitForInput(NextWaitMs());
        if (ready < 0) {
            DebugLog("rfbProcessClientMessage: read");
            break;
        }
        if (ready == 0) {
            if (parser.InMessage() &&
                MillisecondClock::Now() - lastByte >= static_cast<uint32>(ReceiveLimitMs)) {
                DebugLog("rfbProcessClientMessage: read");
                break;
            }
            if (idleTimer.Expired()) {
                DebugLog(LogFailure, "connection timed out\n");
                break;
            }
            if (!running.Get()) {
                break;
            }
            checkDue = false;
            ProcessUpdate();
            lastCheck = TickCountMs();
            continue;
        }
        uint8 chunk[ReadChunkSize];
        const int32 got = socket->Receive(chunk, sizeof chunk);
        if (got < 0) {
            DebugLog("rfbProcessClientMessage: read");
            break;
        }
        if (got == 0) {
            // Only the stream's own traffic (a framing's control frame) arrived.
            continue;
        }
        lastByte = MillisecondClock::Now();
        awaitingViewer = false;
        if (!parser.Feed(chunk, static_cast<uint32>(got), this)) {
            break;
        }
        idleTimer.Touch();
        // A read that took less than it could emptied the stream: no further message waits,
        // so a request is answered now rather than after one more wait that finds nothing.
        // A viewer that never pauses still gets its updates.
        const bool drained = got < ReadChunkSize && !socket->HasBuffered();
        if ((checkDue && drained) || TickCountMs() - lastCheck >= UpdateCheckMs) {
            checkDue = false;
            ProcessUpdate();
            lastCheck = TickCountMs();
        }
    }

    // However the loop ended (a stop, -d, the idle timer, a failure), the viewer sees the end
    // now rather than after the releases below.
    socket->Shutdown();
    if (waker != SocketNone) {
        watcher->ForgetWaker(waker);
        SocketClose(waker);
        waker = SocketNone;
    }
    // Nothing the viewer held down may stay pressed on the device.
    keyInjector.ReleaseAll();
    pointerInjector.ReleaseButtons();
    keys = 0;
    pointer = 0;
}

int32 ClientConnection::WaitForInput(int32 waitMs)
{
    if (socket->HasBuffered()) {
        return 1;
    }
    const uint32 begin = MillisecondClock::Now();
    SocketHandle handles[2] = {socket->Handle(), waker};
    for (;;) {
        const uint32 elapsed = MillisecondClock::Now() - begin;
        const int32 left = elapsed >= static_cast<uint32>(waitMs)
                               ? 0
                               : waitMs - static_cast<int32>(elapsed);
        const int32 slice = left < WaitSliceMs ? left : WaitSliceMs;
        uint8 readable[2] = {0, 0};
        const int32 ready = SocketWaitAnyReadable(handles, waker != SocketNone ? 2 : 1, slice,
                                                  readable);
        if (ready < 0) {
            return ready;
        }
        if (readable[0]) {
            return 1;
        }
        if (readable[1]) {
            // The watcher published something: look for changes now.
            SocketDrainWaker(waker);
            wakerArmed = false;
            return 0;
        }
        if (left <= slice || !running.Get()) {
            return 0;
        }
    }
}

bool ClientConnection::SendQueueStalled(uint32 nowMs)
{
    if (awaitingViewer && !updateRequested && nowMs - sentAt >= settings.sendStallLimitMs) {
        return true;
    }
    // A stall is a matter of seconds: the socket's queue is asked a few times a second, not
    // at every pass of the loop.
    if (nowMs - queueCheckedAt < QueueCheckMs) {
        return false;
    }
    queueCheckedAt = nowMs;
    // What was queued when the clock started must all be taken within the limit; a peer
    // whose system takes a few bytes now and then is not taking what it is sent.
    uint32 queued = 0;
    const uint32 taken = socket->BytesSent() - (socket->QueuedBytes(&queued) ? queued : 0);
    if (queued == 0 || taken - takenAtStart >= lastQueued) {
        lastQueued = queued;
        takenAtStart = taken;
        queueSince = nowMs;
        return false;
    }
    return nowMs - queueSince >= settings.sendStallLimitMs;
}

void ClientConnection::AnswerPendingRequest()
{
    if (checkDue) {
        checkDue = false;
        ProcessUpdate();
        lastCheck = TickCountMs();
    }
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
    if (waker != SocketNone &&
        (wakerArmed || watcher->WakeAtPublish(waker, seenGeneration))) {
        // Woken by what the watcher publishes; the wait's limit keeps the polling wish and
        // the time limits going.
        wakerArmed = true;
        return PollIntervalMs;
    }
    const int32 untilLook = watcher->MsUntilNextLook();
    int32 wait = untilLook == 0 ? LookInProgressWaitMs : untilLook + 1;
    if (reportedChangesOnly.Get() && wait > ReportedWaitMs) {
        wait = ReportedWaitMs;
    }
    return wait < PollIntervalMs ? wait : PollIntervalMs;
}

bool ClientConnection::OnSetPixelFormat(const PixelFormat& format)
{
    AnswerPendingRequest();
    if (!buffer->SetClientFormat(format)) {
        DebugLog(LogFailure, "remote pixel format invalid\n");
        return false;
    }
    // A colour-map viewer needs the colours of its pixel values before its next update. A
    // true-colour viewer never gets a map; a flag left set makes it resend in full instead.
    if (!format.trueColour) {
        colourMapPending.Set(true);
    }
    // The pointer's pixels are in the viewer's format too.
    cursorSeen = 0;
    return running.Get();
}

bool ClientConnection::OnEncodings(const int32* encodings, uint32 count, bool first, bool last)
{
    if (first) {
        AnswerPendingRequest();
        encodingSelected = false;
        buffer->ForgetEncodingOptions();
    }
    for (uint32 i = 0; i < count; ++i) {
        buffer->NoteEncodingOption(encodings[i]);
    }
    NoteEncodings(encodings, count, first, last);
    // The first encoding the buffer accepts stays; the rest of the list is only read.
    for (uint32 i = 0; i < count && !encodingSelected; ++i) {
        encodingSelected = buffer->SelectEncoder(encodings[i]);
    }
    if (last && !encodingSelected) {
        DebugLog(LogInfo, "defaulting to raw encoder\n");
        if (!buffer->SelectEncoder(RfbEncodingRaw)) {
            DebugLog(LogFailure, "failed to select raw encoder!\n");
            return false;
        }
    }
    // An update answered above may have failed: nothing more is read then.
    return running.Get();
}

bool ClientConnection::OnUpdateRequest(bool incremental, int32 x, int32 y, int32 w, int32 h)
{
    updateRequested = true;
    Rect clipped;
    if (IntersectRect(&clipped, MakeRect(x, y, x + w, y + h), ScreenArea())) {
        if (incremental) {
            incrementalRegion.AddRect(clipped);
            BoundRegion(&incrementalRegion);
        } else {
            fullUpdateRegion.AddRect(clipped);
            BoundRegion(&fullUpdateRegion);
        }
    }
    checkDue = true;
    return running.Get();
}

bool ClientConnection::OnKeyEvent(bool down, uint32 key)
{
    watcher->NoteActivity();
    if (!settings.viewOnly && !ignoreInput.Get() && !ignoreKeyboard.Get()) {
        keys->KeyEvent(key, down);
    }
    return true;
}

bool ClientConnection::OnPointerEvent(uint8 buttons, int32 x, int32 y)
{
    watcher->NoteActivity();
    if (!settings.viewOnly && !ignoreInput.Get()) {
        pointer->PointerEvent(PointerInjector::ScaleToAbsolute(x, screenWidth),
                              PointerInjector::ScaleToAbsolute(y, screenHeight), buttons);
    }
    return true;
}

bool ClientConnection::OnSetIdleLimit(bool enable, uint32 seconds)
{
    // The message can arm the timer but never disarm it.
    if (enable) {
        idleTimer.Enable();
        if (seconds != 0) {
            idleTimer.SetLimitSeconds(seconds);
        }
    }
    return true;
}
