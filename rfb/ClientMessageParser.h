#ifndef VTS_RFB_CLIENTMESSAGEPARSER_H
#define VTS_RFB_CLIENTMESSAGEPARSER_H

#include "platform/Types.h"
#include "rfb/RfbMessages.h"
#include "screen/PixelFormat.h"

// What a viewer's messages ask for, one call per message in the order they arrived. Each
// returns false to end the connection. Implemented by the connection; the parser never acts.
class ClientMessageHandler {
public:
    virtual bool OnSetPixelFormat(const PixelFormat& format) = 0;
    // A SetEncodings message comes in pieces of at most ParserEncodingChunk encodings: first
    // with first set, last with last set (both for a short list; an empty list is one call
    // with count 0).
    virtual bool OnEncodings(const int32* encodings, uint32 count, bool first, bool last) = 0;
    virtual bool OnUpdateRequest(bool incremental, int32 x, int32 y, int32 width,
                                 int32 height) = 0;
    virtual bool OnKeyEvent(bool down, uint32 key) = 0;
    virtual bool OnPointerEvent(uint8 buttons, int32 x, int32 y) = 0;
    // A cut text of at most the parser's text limit, whole; text is the parser's until the
    // call returns.
    virtual bool OnCutText(const uint8* text, uint32 length) = 0;
    // A cut text that was not kept: longer than the limit, or without memory for it. Called
    // when its head arrives; the text itself is then skipped as it comes. (An unwanted one,
    // see WantsCutText, is skipped without a call.)
    virtual bool OnCutTextSkipped(uint32 length, bool tooLong) = 0;
    // Whether the next cut text is wanted at all (input ignored, no clipboard): an unwanted
    // one is skipped without being held.
    virtual bool WantsCutText() = 0;
    virtual bool OnSetIdleLimit(bool enable, uint32 seconds) = 0;
    virtual bool OnEnableContinuousUpdates(bool enable, int32 x, int32 y, int32 width,
                                           int32 height) = 0;
    // payload (at most RfbFenceMaxPayload bytes) is the parser's until the call returns.
    virtual bool OnFence(uint32 flags, const uint8* payload, uint32 length) = 0;
    // SetDesktopSize: the size asked for and its number of screens, whose records are skipped
    // (this server's size is the display's, so it never takes a layout).
    virtual bool OnSetDesktopSize(int32 width, int32 height, uint32 screens) = 0;

protected:
    ~ClientMessageHandler() {}
};

const uint32 ParserEncodingChunk = 64;

// Reads the viewer's messages after ServerInit from whatever bytes have arrived, however they
// are split, and hands each whole message to the handler. It never waits and never reads a
// socket: Feed takes bytes and consumes all of them, keeping a message's beginning until its
// end comes. One per connection, used by its thread.
class ClientMessageParser {
public:
    // Cut texts up to textLimit bytes are kept whole for OnCutText.
    explicit ClientMessageParser(uint32 textLimit);
    ~ClientMessageParser();

    // Takes every byte; false when the handler asked to end or the bytes break the protocol
    // (an unknown message type, FixColourMapEntries, a fence payload over its limit), which
    // is logged.
    bool Feed(const uint8* bytes, uint32 length, ClientMessageHandler* handler);

    // A message has begun and its end has not come yet.
    bool InMessage() const;

private:
    ClientMessageParser(const ClientMessageParser&);
    ClientMessageParser& operator=(const ClientMessageParser&);

    enum State { Type, Fixed, Encodings, CutTextKeep, CutTextSkip, FencePayload };

    // The size of the fixed part after the type byte; 0 for an unknown type.
    static uint32 FixedSize(uint8 type);
    bool FixedComplete(ClientMessageHandler* handler);
    void Reset();

    uint32 textLimit;
    State state;
    uint8 type;
    uint8 fixed[RfbSetPixelFormatBodySize];
    uint32 fixedSize;
    uint32 fixedUsed;
    // SetEncodings
    uint32 encodingsLeft;
    bool encodingsFirst;
    int32 encodings[ParserEncodingChunk];
    uint32 encodingCount;
    uint8 encodingBytes[RfbEncodingSize];
    uint32 encodingBytesUsed;
    // ClientCutText
    uint8* text;
    uint32 textLength;
    uint32 textUsed;
    uint32 skipLeft;
    // Fence
    uint32 fenceFlags;
    uint8 fencePayload[RfbFenceMaxPayload];
    uint32 fenceLength;
    uint32 fenceUsed;
};

#endif
