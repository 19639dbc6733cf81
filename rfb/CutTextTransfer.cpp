// Clipboard text both ways: ClientCutText onto the clipboard, ServerCutText to the viewer.
#include "rfb/ClientConnection.h"

#include <new>

#include "net/BlockingReads.h"
#include "net/ByteStream.h"
#include "platform/DebugLog.h"
#include "rfb/CutText.h"
#include "rfb/RfbMessages.h"
#include "rfb/ClipboardSink.h"

namespace {

const uint32 SkipChunkSize = 4096;

}  // namespace

void ClientConnection::SetClipboard(ClipboardSink* sink)
{
    clipboard = sink;
}

void ClientConnection::QueueCutText(const uint8* text, uint32 length)
{
    if (!pendingCutText.Offer(text, length)) {
        DebugLog(LogFailure, "no memory for the clipboard text to a viewer\n");
    }
}

bool ClientConnection::HandleClientCutText()
{
    uint8 head[RfbClientCutTextHeadSize];
    if (!ReceiveExact(head, sizeof head, ConnectionReceiveTimeoutMs)) {
        DebugLog("rfbProcessClientMessage: read");
        return false;
    }
    // The text itself is never logged: it may be anything the viewer's user copied.
    const uint32 length = ReadBigEndian32(head + 3);
    if (length > MaxCutTextLength) {
        DebugLog(LogRefused, "ClientCutText of %u bytes is longer than %u, dropped\n", length,
                 MaxCutTextLength);
        return SkipCutText(length);
    }
    if (ignoreInput.Get() || clipboard == 0) {
        return SkipCutText(length);
    }
    uint8* text = new (std::nothrow) uint8[length + 1];
    if (text == 0) {
        DebugLog(LogFailure, "no memory for ClientCutText of %u bytes, dropped\n", length);
        return SkipCutText(length);
    }
    bool read = length == 0 ||
                ReceiveExact(text, static_cast<int32>(length), ConnectionReceiveTimeoutMs);
    if (!read) {
        DebugLog("rfbProcessClientMessage: read");
    } else {
        clipboard->PutText(text, length);
    }
    delete[] text;
    return read;
}

bool ClientConnection::SkipCutText(uint32 length)
{
    uint8 chunk[SkipChunkSize];
    // A stop from the server ends even a text that goes on for gigabytes.
    while (length > 0 && running.Get()) {
        const uint32 part = length < SkipChunkSize ? length : SkipChunkSize;
        if (!ReceiveExact(chunk, static_cast<int32>(part), ConnectionReceiveTimeoutMs)) {
            DebugLog("rfbProcessClientMessage: read");
            return false;
        }
        length -= part;
    }
    return length == 0;
}

void ClientConnection::SendPendingCutText()
{
    uint8* text;
    uint32 length;
    if (!pendingCutText.Waiting() || !pendingCutText.Take(&text, &length)) {
        return;
    }
    uint8 head[RfbServerCutTextHeadSize];
    head[0] = RfbServerCutText;
    head[1] = 0;
    head[2] = 0;
    head[3] = 0;
    WriteBigEndian32(head + 4, length);
    if (!socket->SendAll(head, sizeof head) ||
        !socket->SendAll(text, static_cast<int32>(length))) {
        DebugLog("Writing ServerCutText");
        running.Set(false);
    }
    delete[] text;
}
