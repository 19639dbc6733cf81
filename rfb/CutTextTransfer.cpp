// Clipboard text both ways: ClientCutText onto the clipboard, ServerCutText to the viewer.
#include "rfb/ClientConnection.h"

#include <new>

#include "net/ByteStream.h"
#include "platform/DebugLog.h"
#include "rfb/CutText.h"
#include "rfb/RfbMessages.h"
#include "rfb/ClipboardSink.h"

void ClientConnection::QueueCutText(const uint8* text, uint32 length)
{
    if (!pendingCutText.Offer(text, length)) {
        DebugLog(LogFailure, "no memory for the clipboard text to a viewer\n");
    }
}

bool ClientConnection::WantsCutText()
{
    return !settings.viewOnly && !ignoreInput.Get() && settings.clipboard != 0;
}

bool ClientConnection::OnCutText(const uint8* text, uint32 length)
{
    // The text itself is never logged: it may be anything the viewer's user copied.
    if (WantsCutText()) {
        settings.clipboard->PutText(text, length);
    }
    return true;
}

bool ClientConnection::OnCutTextSkipped(uint32 length, bool tooLong)
{
    if (tooLong) {
        DebugLog(LogRefused, "ClientCutText of %u bytes is longer than %u, dropped\n", length,
                 MaxCutTextLength);
    } else {
        DebugLog(LogFailure, "no memory for ClientCutText of %u bytes, dropped\n", length);
    }
    return true;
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
