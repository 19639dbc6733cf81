#include "rfb/ClientConnection.h"

// What a connection sends besides pixels: the pointer shape, LastRect, the fences and the
// continuous updates' announcements and pacing.

#include <new>

#include "net/ByteStream.h"
#include "platform/DebugLog.h"
#include "rfb/CursorEncoding.h"
#include "rfb/DesktopSizeRect.h"
#include "rfb/Fence.h"
#include "rfb/RfbMessages.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/CursorSource.h"
#include "screen/Fixed8BitFormat.h"
#include "screen/ScreenGrabber.h"

#include <cstring>

namespace {

// Our own fences carry this, so that their answers are told from anything else.
const uint8 OwnFencePayload[] = {'v', 't', 's'};

}  // namespace

void ClientConnection::NoteEncodings(const int32* encodings, uint32 count, bool first, bool last)
{
    if (first) {
        listing.Clear();
    }
    for (uint32 i = 0; i < count; ++i) {
        listing.Note(encodings[i]);
    }
    if (!last) {
        return;
    }
    if (listing.CursorEncoding() != capabilities.CursorEncoding()) {
        cursorSeen = 0;  // the shape goes out again in the newly asked form
    }
    // A viewer that newly takes ExtendedDesktopSize learns the screen's layout from the next
    // update.
    const bool extendedSizeNew = listing.extendedDesktopSize && !capabilities.extendedDesktopSize;
    capabilities = listing;
    if (extendedSizeNew) {
        QueueScreenSize(DesktopSizeByServer, DesktopSizeDone);
        checkDue = true;
    }
    if (capabilities.fence && !fenceAnnounced) {
        fenceAnnounced = true;
        SendFence(RfbFenceRequest, OwnFencePayload, sizeof OwnFencePayload);
    }
    if (capabilities.continuousUpdates && !continuousAnnounced) {
        continuousAnnounced = true;
        SendEndOfContinuousUpdates();
    }
}

bool ClientConnection::OnEnableContinuousUpdates(bool enable, int32 x, int32 y, int32 w,
                                                 int32 h)
{
    if (!enable) {
        const bool was = continuous.Enabled();
        continuous.Disable();
        if (was) {
            SendEndOfContinuousUpdates();
        }
        return running.Get();
    }
    Rect clipped;
    if (!IntersectRect(&clipped, MakeRect(x, y, x + w, y + h), ScreenArea())) {
        clipped = MakeRect(0, 0, 0, 0);
    }
    continuous.Enable(clipped);
    checkDue = true;
    return running.Get();
}

bool ClientConnection::OnFence(uint32 flags, const uint8* payload, uint32 length)
{
    if ((flags & RfbFenceRequest) != 0) {
        SendFence(FenceAnswerFlags(flags), payload, length);
    } else if (length == sizeof OwnFencePayload &&
               std::memcmp(payload, OwnFencePayload, length) == 0) {
        continuous.FenceReturned();
    }
    return running.Get();
}

bool ClientConnection::SendFence(uint32 flags, const uint8* payload, uint32 length)
{
    uint8 message[FenceMessageMaxSize];
    const uint32 size = WriteFence(flags, payload, length, message);
    if (!socket->SendAll(message, static_cast<int32>(size))) {
        DebugLog("Writing fence");
        running.Set(false);
        return false;
    }
    return true;
}

bool ClientConnection::SendEndOfContinuousUpdates()
{
    const uint8 message[1] = {RfbEndOfContinuousUpdates};
    if (!socket->SendAll(message, 1)) {
        DebugLog("Writing EndOfContinuousUpdates");
        running.Set(false);
        return false;
    }
    return true;
}

bool ClientConnection::ContinuousUpdateMayGo()
{
    if (!continuous.Enabled()) {
        return true;
    }
    watcher->KeepStreaming();
    // The area counts as asked for again after every update.
    if (IsValidRect(&continuous.Area())) {
        incrementalRegion.AddRect(continuous.Area());
        updateRequested = true;
    }
    uint32 queued = 0;
    if (!socket->QueuedBytes(&queued)) {
        queued = 0;
    }
    return continuous.MaySend(queued);
}

void ClientConnection::ContinuousUpdateSent()
{
    if (!continuous.Enabled()) {
        return;
    }
    // The next change goes out as soon as it is found, not at the next quiet poll.
    updateRequested = true;
    const bool fences = capabilities.fence;
    if (fences && !SendFence(RfbFenceRequest | RfbFenceBlockBefore, OwnFencePayload,
                             sizeof OwnFencePayload)) {
        return;
    }
    continuous.UpdateSent(fences);
}

void ClientConnection::PreparePseudoRects()
{
    if (settings.cursor == 0 || pseudoCount > 0) {
        return;
    }
    const int32 encoding = capabilities.CursorEncoding();
    if (encoding == 0) {
        return;
    }
    if (cursorShape == 0) {
        cursorShape = new (std::nothrow) CursorShape;
        pseudoBytes = new (std::nothrow) uint8[CursorRectMaxBytes];
        if (cursorShape == 0 || pseudoBytes == 0) {
            DebugLog(LogFailure, "out of memory, no pointer shape\n");
            return;
        }
    }
    if (pseudoBytes == 0 || !settings.cursor->TakeIfChanged(&cursorSeen, cursorShape)) {
        return;
    }
    if (encoding == RfbEncodingAlphaCursor) {
        pseudoSize = WriteAlphaCursor(*cursorShape, pseudoBytes);
    } else if (encoding == RfbEncodingRichCursor) {
        const PixelFormat& format = buffer->ClientFormat();
        ColourMapEntry map[RfbColourMapSize];
        const ColourMapEntry* colours = 0;
        if (!format.trueColour) {
            std::memset(map, 0, sizeof map);
            if (buffer->UsesFixed8BitColourMap()) {
                GetFixed8BitColourMap(map);
                colours = map;
            } else if (grabber->GetColourMap(0, RfbColourMapSize, map) > 0) {
                colours = map;
            }
        }
        pseudoSize = WriteRichCursor(*cursorShape, format, colours, pseudoBytes);
    } else {
        pseudoSize = WriteXCursor(*cursorShape, pseudoBytes);
    }
    pseudoCount = 1;
}

bool ClientConnection::SendPseudoRects()
{
    // The size first: the rectangles after it are of the new size.
    if (sizeRectSize > 0) {
        const int32 size = static_cast<int32>(sizeRectSize);
        sizeRectSize = 0;
        if (!Gather(sizeRect, size)) {
            return false;
        }
    }
    if (pseudoCount == 0) {
        return true;
    }
    pseudoCount = 0;
    // Gathered with the update's header and rectangles.
    return Gather(pseudoBytes, static_cast<int32>(pseudoSize));
}

bool ClientConnection::SendLastRect()
{
    uint8 rect[RfbRectHeaderSize];
    std::memset(rect, 0, sizeof rect);
    WriteBigEndian32(rect + 8, static_cast<uint32>(RfbEncodingLastRect));
    return Gather(rect, sizeof rect);
}
