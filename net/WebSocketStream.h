#ifndef VTS_NET_WEBSOCKETSTREAM_H
#define VTS_NET_WEBSOCKETSTREAM_H

#include "net/ByteStream.h"
#include "net/WebSocketFrames.h"
#include "platform/Types.h"

// A viewer's byte stream carried in WebSocket frames over another stream (the accepted TCP
// socket), which it owns. Open answers the HTTP upgrade; after it the payloads of the
// viewer's binary frames are the bytes received, and what is sent goes out in unmasked binary
// frames. Pings are answered, pongs ignored; a close frame is answered and ends the stream. A
// frame that breaks the protocol ends the stream with a close frame and a log line.
//
// Like the inner stream it is used by one thread at a time; Shutdown may come from any thread
// and is passed to the inner stream.
class WebSocketStream : public ByteStream {
public:
    // The limit for the whole upgrade request.
    static const int32 UpgradeTimeoutMs = 5000;

    // Takes ownership of inner.
    explicit WebSocketStream(ByteStream* inner);
    virtual ~WebSocketStream();

    // Reads the upgrade request (at most WebSocketUpgrade::MaxRequestSize bytes within
    // UpgradeTimeoutMs) and answers it: 101, or 400 and false for a request that is not a
    // valid upgrade.
    virtual bool Open();
    virtual void Shutdown();

    // Each call is one binary frame (split into several beyond the send buffer).
    virtual bool SendAll(const void* data, int32 length);
    // The same time limits as the inner stream's ReceiveExact, applied to every piece read
    // from it; frames that carry no data (control frames, empty frames) do not count as data.
    virtual bool ReceiveExact(void* buffer, int32 length, int32 timeoutMs);

    virtual int32 LastError() const { return lastError; }
    virtual int32 ReceiveTimeoutMs() const { return inner->ReceiveTimeoutMs(); }
    virtual AddressText PeerAddressText() const { return inner->PeerAddressText(); }

private:
    WebSocketStream(const WebSocketStream&);
    WebSocketStream& operator=(const WebSocketStream&);

    enum { SendBufferSize = 16384 };

    // Reads frame headers (and the control frames behind them) until a data frame with
    // payload left begins. anyData: bytes of this receive were already taken, so a time-out
    // is a failure rather than TimedOut.
    bool NextDataFrame(int32 timeoutMs, bool anyData);
    // Reads exactly length bytes from the inner stream; a time-out after the first byte of a
    // frame (inFrame) or of the data is a failure.
    bool ReadInner(void* buffer, int32 length, int32 timeoutMs, bool timeoutIsFailure);
    bool HandleControl(const WebSocketFrameHeader& header, int32 timeoutMs);
    bool SendFrame(uint8 opcode, const uint8* payload, int32 length);
    // Ends the stream for a protocol failure: a close frame with code and a log line.
    bool Refuse(uint16 code, const char* reason);
    bool Fail(int32 error);

    ByteStream* inner;
    uint8* sendBuffer;
    WebSocketFrameRules rules;
    uint8 maskKey[4];
    uint64 payloadLeft;    // of the current data frame
    uint64 payloadOffset;  // into the current data frame, for the mask
    bool open;             // the upgrade was answered with 101
    bool broken;           // no later read or write may succeed
    int32 lastError;
};

#endif
