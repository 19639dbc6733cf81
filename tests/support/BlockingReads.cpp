#include "support/BlockingReads.h"

#include "platform/MillisecondClock.h"
#include "platform/Socket.h"

namespace {

// How late a Shutdown from another thread may be noticed where select does not wake for it.
const int32 WaitSliceMs = 200;

// 1 readable (or data buffered), 0 timed out, -1 failed.
int32 WaitReadable(ByteStream* stream, int32 timeoutMs)
{
    if (stream->HasBuffered()) {
        return 1;
    }
    const int32 slice = timeoutMs >= 0 && timeoutMs < WaitSliceMs ? timeoutMs : WaitSliceMs;
    const int32 ready = SocketWaitReadable(stream->Handle(), slice);
    return ready < 0 ? -1 : ready;
}

}  // namespace

bool BlockingReceive(ByteStream* stream, void* buffer, int32 length, int32 timeoutMs,
                     bool wholeMessage, int32* error)
{
    uint8* bytes = static_cast<uint8*>(buffer);
    int32 received = 0;
    uint32 since = MillisecondClock::Now();
    while (received < length) {
        const int32 got = stream->Receive(bytes + received, length - received);
        if (got < 0) {
            *error = stream->LastError();
            return false;
        }
        if (got > 0) {
            received += got;
            if (!wholeMessage) {
                since = MillisecondClock::Now();
            }
            continue;
        }
        const uint32 elapsed = MillisecondClock::Now() - since;
        if (timeoutMs >= 0 && elapsed >= static_cast<uint32>(timeoutMs)) {
            *error = received == 0 ? static_cast<int32>(TimedOut)
                                   : static_cast<int32>(ReceiveFailed);
            return false;
        }
        const int32 left = timeoutMs < 0 ? -1 : timeoutMs - static_cast<int32>(elapsed);
        if (WaitReadable(stream, left) < 0) {
            *error = SelectFailed;
            return false;
        }
    }
    *error = NoError;
    return true;
}

bool BlockingOpen(ByteStream* stream, int32 limitMs)
{
    const uint32 start = MillisecondClock::Now();
    uint8 none[1];
    while (!stream->Ready()) {
        if (stream->Receive(none, 0) < 0) {
            return false;
        }
        if (stream->Ready()) {
            break;
        }
        const uint32 elapsed = MillisecondClock::Now() - start;
        if (elapsed >= static_cast<uint32>(limitMs)) {
            return false;
        }
        if (WaitReadable(stream, limitMs - static_cast<int32>(elapsed)) < 0) {
            return false;
        }
    }
    return true;
}
