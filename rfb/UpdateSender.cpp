#include "rfb/ClientConnection.h"

#include "net/TcpSocket.h"
#include "platform/DebugLog.h"
#include "platform/MillisecondClock.h"
#include "geometry/RectList.h"
#include "geometry/RegionBound.h"
#include "rfb/RfbMessages.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/Fixed8BitFormat.h"
#include "screen/ScreenGrabber.h"

#include <cstring>

void ClientConnection::AddChangedRect(const Rect& rect)
{
    Rect clipped;
    if (IsValidRect(&rect) && IntersectRect(&clipped, rect, grabber->ScreenRect())) {
        changedRegion.AddRect(clipped);
    }
}

void ClientConnection::AddReportedRect(const Rect& rect)
{
    if (!IsValidRect(&rect)) {
        return;
    }
    reportedChangesOnly.Set(true);
    watcher->Report(rect);
}

void ClientConnection::ProcessUpdate()
{
    const bool polling = !reportedChangesOnly.Get();
    if (polling) {
        watcher->KeepPolling();
        // What changed while only reported rectangles counted was passed over, and the
        // watcher may not have polled meanwhile: compare the whole screen with a fresh picture.
        if (!pollingBefore) {
            WaitForCompleteLook();
            AddChangedRect(grabber->ScreenRect());
        }
    }
    pollingBefore = polling;
    // Changes are collected whether or not a request waits, so that the watcher's record of
    // them never runs out under a quiet viewer.
    watcher->TakeChanges(&seenGeneration, polling, &changedRegion);
    BoundRegion(&changedRegion);
    if (!ContinuousUpdateMayGo() || !updateRequested) {
        return;
    }
    if (colourMapPending.Get()) {
        // Cleared before sending, so that a palette change reported meanwhile is not lost.
        colourMapPending.Set(false);
        if (grabber->UsesSystemPalette()) {
            // What the watcher captured between the new palette and its notice matched the old
            // colours: the picture is taken again under the new one before anything is sent.
            WaitForCompleteLook();
            watcher->TakeChanges(&seenGeneration, polling, &changedRegion);
        }
        if (buffer->ClientFormat().trueColour) {
            // A true-colour viewer never gets a map. Where the palette gave its pixels other
            // colours, what it asked for goes out in full.
            if (grabber->UsesSystemPalette()) {
                fullUpdateRegion.Union(incrementalRegion);
            }
        } else if (!SendColourMap()) {
            colourMapPending.Set(true);
        }
    }
    PreparePseudoRects();
    if (fullUpdateRegion.IsEmpty() && pseudoCount == 0) {
        Region wanted;
        wanted.Union(incrementalRegion);
        wanted.Intersect(changedRegion);
        if (wanted.IsEmpty()) {
            return;
        }
    }
    updateRequested = !SendUpdate();
    if (!updateRequested) {
        awaitingViewer = true;
        sentAt = MillisecondClock::Now();
        ContinuousUpdateSent();
    }
}

bool ClientConnection::SendUpdate()
{
    if (changedRegion.IsEmpty() && fullUpdateRegion.IsEmpty() && pseudoCount == 0) {
        return false;
    }

    // What was asked for incrementally and may have changed, less what goes out in full.
    Region checkRegion;
    checkRegion.Union(incrementalRegion);
    checkRegion.Subtract(fullUpdateRegion);
    checkRegion.Intersect(changedRegion);

    RectList load;
    fullUpdateRegion.ToRectList(&load);
    checkRegion.ToRectList(&load);
    buffer->LoadFromWatcher(watcher, &load);
    // Loading rebuilds the translation after a palette change; without it nothing can be
    // sent.
    if (buffer->CurrentEncoder() == 0) {
        running.Set(false);
        return false;
    }

    RectList out;
    Rect rect;
    if (!fullUpdateRegion.IsEmpty()) {
        RectList full;
        fullUpdateRegion.ToRectList(&full);
        for (bool more = full.First(&rect); more; more = full.Next(&rect)) {
            buffer->CopyRect(rect);
            out.Add(rect);
        }
    }
    if (!checkRegion.IsEmpty()) {
        RectList check;
        checkRegion.ToRectList(&check);
        for (bool more = check.First(&rect); more; more = check.Next(&rect)) {
            buffer->FindChanges(&out, rect);
        }
    }

    // Both requested areas are now up to date in the client buffer.
    changedRegion.Subtract(incrementalRegion);
    changedRegion.Subtract(fullUpdateRegion);
    if (out.IsEmpty() && pseudoCount == 0) {
        return false;
    }
    fullUpdateRegion.Clear();
    incrementalRegion.Clear();
    buffer->GroupRects(&out);

    // A viewer that takes LastRect gets the update started before its count is known.
    if (capabilities.lastRect) {
        if (SendHeader(RfbUnknownRectangleCount) && SendPseudoRects() && SendRects(&out)) {
            SendLastRect();
        }
        return true;
    }

    // The header announces exactly the rectangles that follow it; a larger set goes out as
    // several updates. The pseudo-rectangles go first.
    RectList part;
    uint32 count = pseudoCount;
    bool first = true;
    for (bool more = out.First(&rect); more; more = out.Next(&rect)) {
        const uint32 n = static_cast<uint32>(buffer->RectangleCount(rect));
        if (count + n > RfbMaxUpdateRectangles && count > 0) {
            if (!SendHeader(count) || (first && !SendPseudoRects()) || !SendRects(&part)) {
                return true;
            }
            first = false;
            part.Clear();
            count = 0;
        }
        part.Add(rect);
        count += n;
    }
    if (count > 0 && SendHeader(count) && (!first || SendPseudoRects())) {
        SendRects(&part);
    }
    return true;
}

bool ClientConnection::SendHeader(uint32 count)
{
    uint8 header[RfbUpdateHeaderSize];
    header[0] = RfbFramebufferUpdate;
    header[1] = 0;
    WriteBigEndian16(header + 2, count);
    if (!socket->SendAll(header, sizeof header)) {
        DebugLog("Writing FramebufferUpdateMessage");
        running.Set(false);
        return false;
    }
    return true;
}

bool ClientConnection::SendColourMap()
{
    ColourMapEntry entries[RfbColourMapSize];
    std::memset(entries, 0, sizeof entries);
    int32 filled;
    if (buffer->UsesFixed8BitColourMap()) {
        // The viewer gets fixed 8-bit pixels, not the screen's: send that format's colours.
        GetFixed8BitColourMap(entries);
        filled = RfbColourMapSize;
    } else {
        filled = grabber->GetColourMap(0, RfbColourMapSize, entries);
    }
    if (filled <= 0) {
        return false;
    }

    uint8 message[RfbColourMapMessageSize];
    message[0] = RfbSetColourMapEntries;
    message[1] = 0;
    WriteBigEndian16(message + 2, 0);
    WriteBigEndian16(message + 4, RfbColourMapSize);
    uint8* colour = message + 6;
    for (int32 i = 0; i < RfbColourMapSize; ++i) {
        // An 8-bit component followed by a zero byte: big-endian 16 bits, component x 256.
        colour[0] = static_cast<uint8>(entries[i].red);
        colour[1] = 0;
        colour[2] = static_cast<uint8>(entries[i].green);
        colour[3] = 0;
        colour[4] = static_cast<uint8>(entries[i].blue);
        colour[5] = 0;
        colour += 6;
    }
    if (!socket->SendAll(message, sizeof message)) {
        DebugLog("Writing rfbSetColourMapEntriesMsg");
        return false;
    }
    return true;
}

bool ClientConnection::SendRects(RectList* list)
{
    Rect rect;
    for (bool more = list->First(&rect); more; more = list->Next(&rect)) {
        if (!SendRect(rect)) {
            return false;
        }
    }
    list->Clear();
    return true;
}

bool ClientConnection::SendRect(const Rect& rect)
{
    const int32 length = buffer->EncodeRect(rect);
    if (!socket->SendAll(buffer->OutputBuffer(), length)) {
        DebugLog("Writing FramebufferUpdateMessage");
        running.Set(false);
        return false;
    }
    return true;
}
