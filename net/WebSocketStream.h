#ifndef VTS_NET_WEBSOCKETSTREAM_H
#define VTS_NET_WEBSOCKETSTREAM_H

#include "net/ForwardingStream.h"
#include "net/WebSocketFrames.h"

class StaticFileResponse;
#include "platform/Types.h"

// A viewer's byte stream carried in WebSocket frames over another stream (the accepted TCP
// socket), which it owns. Everything is decoded from buffers as bytes arrive, so a request,
// a frame header or a payload split anywhere, with any pause, is taken whole once the rest
// has come; time limits are the caller's.
//
// First the HTTP upgrade: Receive collects the request (at most WebSocketUpgrade::
// MaxRequestSize bytes) and answers it, 101 (the stream is then Ready) or 400 (Receive then
// fails). After it the payloads of the viewer's binary frames are the bytes received, and what
// is sent goes out in unmasked binary frames. Pings are answered, pongs ignored; a close frame
// is answered and ends the stream. A frame that breaks the protocol ends the stream with a
// close frame and a log line. Payload that came before such an end is still given; the end
// is the next Receive's answer. A data frame may carry up to WebSocketMaxFramePayload bytes
// of payload, so that a message as long as the RFB port takes arrives whole.
//
// With a web folder, a request without an Upgrade header is a plain HTTP request for a file
// under it instead (StaticFileResponse): Receive then sends the answer in pieces, the stream
// never becomes Ready, and it ends (LastError NoError) once the answer is out.
//
// Like the inner stream it is used by one thread at a time; Shutdown may come from any thread
// and is passed to the inner stream.
class WebSocketStream : public ForwardingStream {
public:
    // Takes ownership of inner. webRoot: the folder whose files plain requests get, which
    // must outlive the stream; null or empty for none.
    explicit WebSocketStream(ByteStream* inner, const wchar_t* webRoot = 0);
    virtual ~WebSocketStream();

    virtual int32 Receive(uint8* buffer, int32 capacity);
    virtual bool HasBuffered() const;
    virtual bool Ready() const { return open && !broken; }
    virtual bool SendsPending() const { return response != 0 && !broken; }

    // Each call is one binary frame (split into several beyond the send buffer).
    virtual bool SendAll(const void* data, int32 length);
    virtual int32 LastError() const { return lastError; }

private:
    WebSocketStream(const WebSocketStream&);
    WebSocketStream& operator=(const WebSocketStream&);

    enum { SendBufferSize = 16384, RawSize = 4096, MaxInnerReads = 1024 };

    // Feed the upgrade request from raw; answers it once it is whole.
    bool TakeUpgrade();
    // Sends the next pieces of the file answer; false when the stream ended (served or not).
    bool ServeFile();
    // Decodes frames from raw into out (at most capacity); false when the stream ended.
    bool TakeFrames(uint8* out, int32 capacity, int32* produced);
    bool HandleControl();
    bool SendFrame(uint8 opcode, const uint8* payload, int32 length);
    // Ends the stream for a protocol failure: a close frame with code and a log line.
    bool Refuse(uint16 code, const char* reason);
    bool Fail(int32 error);

    const wchar_t* webRoot;
    StaticFileResponse* response;  // a plain request's answer, while it is sent
    uint8* sendBuffer;
    // The upgrade request as it arrives; released once answered.
    char* request;
    uint32 requestUsed;
    // Bytes read from the inner stream and not yet decoded.
    uint8 raw[RawSize];
    int32 rawStart;
    int32 rawEnd;
    // The frame header being collected.
    uint8 head[WebSocketMaxHeaderSize];
    int32 headUsed;
    bool inPayload;        // a header is complete; its payload follows
    bool controlFrame;     // that frame is a control frame, collected whole in control
    uint8 controlOpcode;
    uint8 control[WebSocketMaxControlPayload];
    uint32 controlUsed;
    WebSocketFrameRules rules;
    uint8 maskKey[4];
    uint64 payloadLeft;    // of the current frame
    uint64 payloadOffset;  // into the current frame, for the mask
    bool open;             // the upgrade was answered with 101
    bool broken;           // no later read or write may succeed
    bool endTold;          // Receive has answered -1 for it
    int32 lastError;
};

#endif
