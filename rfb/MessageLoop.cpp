#include "rfb/ClientConnection.h"

#include "input/KeyInjector.h"
#include "input/PointerInjector.h"
#include "net/TcpSocket.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "rfb/RfbMessages.h"
#include "screen/ClientBuffer.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

namespace {

// How long the loop waits for a message before it looks at the screen again.
const int32 PollIntervalMs = 500;

// The longest time limit whose milliseconds fit 32 bits; anything longer means never.
const int32 MaxDisconnectSeconds = 4294967;

}  // namespace

void ClientConnection::MessageLoop()
{
    PointerInjector pointer;
    KeyInjector keys;
    AddChangedRect(grabber->ScreenRect());

    const bool hasDeadline = disconnectSeconds > 0 && disconnectSeconds <= MaxDisconnectSeconds;
    const uint32 start = TickCountMs();
    const uint32 allowanceMs = static_cast<uint32>(disconnectSeconds) * 1000u;

    while (running.Get()) {
        SendPendingCutText();
        uint8 type;
        if (!socket->ReceiveExact(&type, 1, PollIntervalMs)) {
            if (socket->LastError() != TimedOut) {
                DebugLog("rfbProcessClientMessage: read");
                break;
            }
            if (idleTimer.Expired()) {
                DebugLog(LogFailure, "connection timed out\n");
                break;
            }
            ProcessUpdate();
            continue;
        }
        if (!HandleMessage(type, &keys, &pointer)) {
            break;
        }
        idleTimer.Touch();
        // Measured as elapsed time so that a wrap of the tick counter does not end the
        // connection early or let it run for ever.
        if (hasDeadline && TickCountMs() - start > allowanceMs) {
            running.Set(false);
        }
    }

    // However the loop ended (a stop, -d, the idle timer, a failure), the viewer sees the end
    // now rather than after the releases below.
    socket->Shutdown();
    // Nothing the viewer held down may stay pressed on the device.
    keys.ReleaseAll();
    pointer.ReleaseButtons();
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
    if (!socket->ReceiveExact(body, sizeof body, socket->ReceiveTimeoutMs())) {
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
    if (!socket->ReceiveExact(head, sizeof head, socket->ReceiveTimeoutMs())) {
        DebugLog("rfbProcessClientMessage: read");
        return false;
    }
    const uint32 count = ReadBigEndian16(head + 1);
    bool selected = false;
    for (uint32 i = 0; i < count; ++i) {
        uint8 wire[RfbEncodingSize];
        if (!socket->ReceiveExact(wire, sizeof wire, socket->ReceiveTimeoutMs())) {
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
    if (!socket->ReceiveExact(body, sizeof body, socket->ReceiveTimeoutMs())) {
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
        } else {
            fullUpdateRegion.AddRect(clipped);
        }
    }
    ProcessUpdate();
    return true;
}

bool ClientConnection::HandleKeyEvent(KeyInjector* keys)
{
    uint8 body[RfbKeyEventBodySize];
    if (!socket->ReceiveExact(body, sizeof body, socket->ReceiveTimeoutMs())) {
        return false;
    }
    if (!ignoreInput.Get() && !ignoreKeyboard.Get()) {
        keys->KeyEvent(ReadBigEndian32(body + 3), body[0] != 0);
    }
    return true;
}

bool ClientConnection::HandlePointerEvent(PointerInjector* pointer)
{
    uint8 body[RfbPointerEventBodySize];
    if (!socket->ReceiveExact(body, sizeof body, socket->ReceiveTimeoutMs())) {
        return false;
    }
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
    if (!socket->ReceiveExact(body, sizeof body, socket->ReceiveTimeoutMs())) {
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
