#include "rfb/ClientMessageParser.h"

#include <cstring>
#include <new>

#include "platform/DebugLog.h"

ClientMessageParser::ClientMessageParser(uint32 textLimit)
    // A kept text takes one byte more than its length: the limit leaves room for it.
    : textLimit(textLimit < 0xFFFFFFFEu ? textLimit : 0xFFFFFFFEu), state(Type), type(0), fixedSize(0), fixedUsed(0), encodingsLeft(0),
      encodingsFirst(false), encodingCount(0), encodingBytesUsed(0), text(0), textLength(0),
      textUsed(0), skipLeft(0), fenceFlags(0), fenceLength(0), fenceUsed(0)
{
    std::memset(fixed, 0, sizeof fixed);
    std::memset(fencePayload, 0, sizeof fencePayload);
}

ClientMessageParser::~ClientMessageParser()
{
    delete[] text;
}

bool ClientMessageParser::InMessage() const
{
    return state != Type;
}

void ClientMessageParser::Reset()
{
    state = Type;
    fixedUsed = 0;
}

uint32 ClientMessageParser::FixedSize(uint8 messageType)
{
    switch (messageType) {
    case RfbSetPixelFormat:
        return RfbSetPixelFormatBodySize;
    case RfbSetEncodings:
        return RfbSetEncodingsHeadSize;
    case RfbFramebufferUpdateRequest:
        return RfbUpdateRequestBodySize;
    case RfbKeyEvent:
        return RfbKeyEventBodySize;
    case RfbPointerEvent:
        return RfbPointerEventBodySize;
    case RfbClientCutText:
        return RfbClientCutTextHeadSize;
    case RfbSetIdleLimit:
        return RfbSetIdleLimitBodySize;
    case RfbEnableContinuousUpdates:
        return RfbEnableContinuousUpdatesBodySize;
    case RfbClientFence:
        return RfbFenceHeadSize;
    case RfbSetDesktopSize:
        return RfbSetDesktopSizeHeadSize;
    default:
        return 0;
    }
}

bool ClientMessageParser::Feed(const uint8* bytes, uint32 length, ClientMessageHandler* handler)
{
    uint32 at = 0;
    while (at < length) {
        switch (state) {
        case Type:
            type = bytes[at++];
            if (type == RfbFixColourMapEntries) {
                DebugLog(LogFailure, "rfbProcessClientMessage: cannot handle colourmaps\n");
                return false;
            }
            fixedSize = FixedSize(type);
            if (fixedSize == 0) {
                DebugLog(LogRefused, "rfbProcessClientMessage: unknown message type %d\n", type);
                return false;
            }
            fixedUsed = 0;
            state = Fixed;
            break;
        case Fixed: {
            uint32 take = fixedSize - fixedUsed;
            if (take > length - at) {
                take = length - at;
            }
            std::memcpy(fixed + fixedUsed, bytes + at, take);
            fixedUsed += take;
            at += take;
            if (fixedUsed == fixedSize && !FixedComplete(handler)) {
                return false;
            }
            break;
        }
        case Encodings: {
            encodingBytes[encodingBytesUsed++] = bytes[at++];
            if (encodingBytesUsed < RfbEncodingSize) {
                break;
            }
            encodingBytesUsed = 0;
            encodings[encodingCount++] = static_cast<int32>(ReadBigEndian32(encodingBytes));
            --encodingsLeft;
            if (encodingCount == ParserEncodingChunk || encodingsLeft == 0) {
                const bool last = encodingsLeft == 0;
                const bool first = encodingsFirst;
                const uint32 count = encodingCount;
                encodingsFirst = false;
                encodingCount = 0;
                if (last) {
                    Reset();
                }
                if (!handler->OnEncodings(encodings, count, first, last)) {
                    return false;
                }
            }
            break;
        }
        case CutTextKeep: {
            uint32 take = textLength - textUsed;
            if (take > length - at) {
                take = length - at;
            }
            std::memcpy(text + textUsed, bytes + at, take);
            textUsed += take;
            at += take;
            if (textUsed == textLength) {
                Reset();
                const bool go = handler->OnCutText(text, textLength);
                delete[] text;
                text = 0;
                if (!go) {
                    return false;
                }
            }
            break;
        }
        case FencePayload: {
            uint32 take = fenceLength - fenceUsed;
            if (take > length - at) {
                take = length - at;
            }
            std::memcpy(fencePayload + fenceUsed, bytes + at, take);
            fenceUsed += take;
            at += take;
            if (fenceUsed == fenceLength) {
                Reset();
                if (!handler->OnFence(fenceFlags, fencePayload, fenceLength)) {
                    return false;
                }
            }
            break;
        }
        case CutTextSkip: {
            uint32 take = length - at;
            if (take > skipLeft) {
                take = skipLeft;
            }
            skipLeft -= take;
            at += take;
            if (skipLeft == 0) {
                Reset();
            }
            break;
        }
        }
    }
    return true;
}

bool ClientMessageParser::FixedComplete(ClientMessageHandler* handler)
{
    const uint8* body = fixed;
    switch (type) {
    case RfbSetPixelFormat: {
        Reset();
        PixelFormat format;
        ReadPixelFormat(body + 3, &format);
        return handler->OnSetPixelFormat(format);
    }
    case RfbSetEncodings:
        encodingsLeft = ReadBigEndian16(body + 1);
        encodingsFirst = true;
        encodingCount = 0;
        encodingBytesUsed = 0;
        if (encodingsLeft == 0) {
            Reset();
            return handler->OnEncodings(encodings, 0, true, true);
        }
        state = Encodings;
        return true;
    case RfbFramebufferUpdateRequest:
        Reset();
        return handler->OnUpdateRequest(body[0] != 0, ReadBigEndian16(body + 1),
                                        ReadBigEndian16(body + 3), ReadBigEndian16(body + 5),
                                        ReadBigEndian16(body + 7));
    case RfbKeyEvent:
        Reset();
        return handler->OnKeyEvent(body[0] != 0, ReadBigEndian32(body + 3));
    case RfbPointerEvent:
        Reset();
        return handler->OnPointerEvent(body[0], ReadBigEndian16(body + 1),
                                       ReadBigEndian16(body + 3));
    case RfbSetIdleLimit:
        Reset();
        return handler->OnSetIdleLimit(body[0] != 0, ReadBigEndian32(body + 3));
    case RfbEnableContinuousUpdates:
        Reset();
        return handler->OnEnableContinuousUpdates(body[0] != 0, ReadBigEndian16(body + 1),
                                                  ReadBigEndian16(body + 3),
                                                  ReadBigEndian16(body + 5),
                                                  ReadBigEndian16(body + 7));
    case RfbClientFence:
        fenceFlags = ReadBigEndian32(body + 3);
        fenceLength = body[7];
        fenceUsed = 0;
        if (fenceLength > RfbFenceMaxPayload) {
            DebugLog(LogRefused, "rfbProcessClientMessage: fence payload of %u bytes\n",
                     fenceLength);
            return false;
        }
        if (fenceLength == 0) {
            Reset();
            return handler->OnFence(fenceFlags, fencePayload, 0);
        }
        state = FencePayload;
        return true;
    case RfbSetDesktopSize: {
        const uint32 screens = body[5];
        skipLeft = screens * RfbScreenRecordSize;
        if (skipLeft > 0) {
            state = CutTextSkip;
        } else {
            Reset();
        }
        return handler->OnSetDesktopSize(ReadBigEndian16(body + 1), ReadBigEndian16(body + 3),
                                         screens);
    }
    case RfbClientCutText: {
        const uint32 length = ReadBigEndian32(body + 3);
        if (length > textLimit) {
            skipLeft = length;
            state = CutTextSkip;
            return handler->OnCutTextSkipped(length, true);
        }
        if (!handler->WantsCutText()) {
            skipLeft = length;
            state = length > 0 ? CutTextSkip : Type;
            return true;
        }
        text = new (std::nothrow) uint8[length + 1];
        if (text == 0) {
            skipLeft = length;
            state = length > 0 ? CutTextSkip : Type;
            return handler->OnCutTextSkipped(length, false);
        }
        textLength = length;
        textUsed = 0;
        if (length == 0) {
            Reset();
            const bool go = handler->OnCutText(text, 0);
            delete[] text;
            text = 0;
            return go;
        }
        state = CutTextKeep;
        return true;
    }
    default:
        return false;
    }
}
