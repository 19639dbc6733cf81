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
    if (IsValidRect(&rect) && IntersectRect(&clipped, rect, ScreenArea())) {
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
    if (polling && !pollingBefore) {
        // What changed while only reported rectangles counted was passed over, and the
        // watcher may not have polled meanwhile: a fresh complete look finds the rest.
        watcher->KeepPolling();
        WaitForCompleteLook();
        changedRegion.Union(unreportedRegion);
        unreportedRegion.Clear();
    }
    pollingBefore = polling;
    // Changes are collected whether or not a request waits, so that the watcher's record of
    // them never runs out under a quiet viewer. A viewer that waits for an update is woken
    // at the next publication.
    ChangeWatcher::Visit visit;
    visit.polling = polling;
    visit.waker = updateRequested && !wakerArmed ? waker : SocketNone;
    Region found;
    Region reported;
    watcher->TakeChanges(&seenGeneration, &found, &reported, &visit);
    if (visit.waker != SocketNone) {
        wakerArmed = visit.wakerKept;
    }
    if (!FollowScreenSize(visit.sizeSerial, visit.width, visit.height)) {
        return;
    }
    AddWatcherChanges(polling, found, reported);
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
            TakeWatcherChanges(polling);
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
    if (fullUpdateRegion.IsEmpty() && PseudoRectCount() == 0) {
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

void ClientConnection::TakeWatcherChanges(bool polling)
{
    Region found;
    Region reported;
    watcher->TakeChanges(&seenGeneration, &found, &reported);
    AddWatcherChanges(polling, found, reported);
}

void ClientConnection::AddWatcherChanges(bool polling, const Region& found,
                                         const Region& reported)
{
    if (polling) {
        // The looks compare reported rectangles as well: what they found is all that changed.
        changedRegion.Union(found);
    } else {
        // Only a report lets a change out, and only where something did change there since
        // this viewer's last update.
        unreportedRegion.Union(found);
        Region due;
        due.Union(unreportedRegion);
        due.Intersect(reported);
        changedRegion.Union(due);
        unreportedRegion.Subtract(reported);
        BoundRegion(&unreportedRegion);
    }
    BoundRegion(&changedRegion);
}

bool ClientConnection::SendUpdate()
{
    if (changedRegion.IsEmpty() && fullUpdateRegion.IsEmpty() && PseudoRectCount() == 0) {
        return false;
    }

    // What was asked for incrementally and changed since the viewer's last update, less what
    // goes out in full. The watcher's record of changes is what tells: its picture is what
    // every viewer is sent.
    Region checkRegion;
    checkRegion.Union(incrementalRegion);
    checkRegion.Subtract(fullUpdateRegion);
    checkRegion.Intersect(changedRegion);

    RectList out;
    fullUpdateRegion.ToRectList(&out);
    checkRegion.ToRectList(&out);
    // Both requested areas go out now.
    changedRegion.Subtract(incrementalRegion);
    changedRegion.Subtract(fullUpdateRegion);
    if (out.IsEmpty() && PseudoRectCount() == 0) {
        return false;
    }
    fullUpdateRegion.Clear();
    incrementalRegion.Clear();

    // Rebuilds the translation after a palette change; without it nothing can be sent.
    buffer->FollowPalette();
    if (buffer->CurrentEncoder() == 0) {
        running.Set(false);
        return false;
    }
    buffer->GroupRects(&out);

    // A viewer that takes LastRect gets the update started before its count is known.
    if (capabilities.lastRect) {
        if (SendHeader(RfbUnknownRectangleCount) && SendPseudoRects() && SendRects(&out) &&
            SendLastRect() && !buffer->Flush(this)) {
            SendFailed();
        }
        return true;
    }

    // The header announces exactly the rectangles that follow it; a larger set goes out as
    // several updates. All of them are gathered in the output buffer, which goes to the
    // stream when full and at the end; the pseudo-rectangles go first.
    RectList part;
    uint32 count = PseudoRectCount();
    bool first = true;
    Rect rect;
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
    if (count > 0 && SendHeader(count) && (!first || SendPseudoRects()) && SendRects(&part) &&
        !buffer->Flush(this)) {
        SendFailed();
    }
    return true;
}

bool ClientConnection::Send(const uint8* data, int32 length)
{
    return socket->SendAll(data, length);
}

void ClientConnection::SendFailed()
{
    DebugLog("Writing FramebufferUpdateMessage");
    running.Set(false);
}

bool ClientConnection::SendHeader(uint32 count)
{
    uint8 header[RfbUpdateHeaderSize];
    header[0] = RfbFramebufferUpdate;
    header[1] = 0;
    WriteBigEndian16(header + 2, count);
    return Gather(header, sizeof header);
}

bool ClientConnection::Gather(const uint8* data, int32 length)
{
    if (!buffer->Append(data, length, this)) {
        SendFailed();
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
        if (!buffer->EncodeRect(watcher, rect, this)) {
            SendFailed();
            return false;
        }
    }
    list->Clear();
    return true;
}
