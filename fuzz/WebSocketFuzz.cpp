// The WebSocket upgrade and framing on arbitrary viewer bytes, through a ByteStream in memory
// (no sockets: the framing is all there is to find here). The bytes arrive in pieces cut
// where the input says, with pauses between some, and the stream is driven as its callers
// drive it: Receive again while it has bytes buffered, else wait until the layer below has
// more. Checked against a model of the client frames a server accepts, written with plain
// indices: the bytes read are exactly the model's payload bytes, however the input was cut
// and read; a call that finds nothing does not follow HasBuffered (unless the stream stopped
// at its bound on reads of a layer below that holds more); everything the stream sent is
// one answer to the upgrade followed by well-formed server frames, a pong for each ping the
// model took, and a close exactly when the model refused or took a close, last.
//
// Input: a flags byte (bit 0: put a valid upgrade request in front of the viewer's bytes;
// bits 1-3: the pattern of read sizes; bit 4: the layer below reads each piece ahead and holds
// it, handing out at most 1, 3, 16 or 64 bytes a read (bits 6-7), as a TLS layer gives a
// record at a time; bit 5: the peer closes after the last byte, else it goes silent),
// a count byte (its low 4 bits: how many piece sizes follow; none: everything arrives at
// once), the piece sizes (low 7 bits: the size less one; bit 7: a pause before the piece;
// used in turn until the bytes run out), then the viewer's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "net/ByteStream.h"
#include "net/WebSocketFrames.h"
#include "net/WebSocketStream.h"
#include "net/WebSocketUpgrade.h"
#include "support/WebSocketWire.h"

namespace {

struct Piece {
    size_t size;
    bool pauseBefore;
};

// The layer below: serves the input piece by piece. A piece has arrived once the driver has
// waited for it (Wait); a pause is a wait that brings nothing. At the end the peer either
// closes (Receive fails) or stays silent (nothing arrives any more).
class MemoryStream : public ByteStream {
public:
    // record: 0 for a layer that holds nothing back, else the most it gives a read.
    MemoryStream(const std::vector<uint8_t>& in, const std::vector<Piece>& pieces, int32 record,
                 bool closes, std::vector<uint8_t>* out)
        : in(in), pieces(pieces), holds(record > 0), record(record), closes(closes), out(out)
    {
    }
    virtual SocketHandle Handle() const { return SocketNone; }
    virtual int32 Receive(uint8* buffer, int32 capacity)
    {
        FUZZ_CHECK(capacity > 0, "inner read of %d bytes", capacity);
        if (holds && heldAt < held) {
            return Give(buffer, std::min(capacity, record), &heldAt, held);
        }
        if (at == arrived) {
            if (at == in.size() && closes) {
                error = ReceiveFailed;
                return -1;
            }
            return 0;
        }
        if (holds) {
            // The socket is drained into the layer, which hands it out in its own time.
            heldAt = at;
            held = arrived;
            at = arrived;
            return Give(buffer, std::min(capacity, record), &heldAt, held);
        }
        return Give(buffer, capacity, &at, arrived);
    }
    virtual bool HasBuffered() const { return holds && heldAt < held; }
    // Bytes handed to the stream so far.
    size_t Given() const { return given; }
    // What a wait for readability finds: true when something arrived (or the close did),
    // false when nothing ever will.
    bool Wait()
    {
        if (at < arrived || (at == in.size() && closes)) {
            return true;
        }
        if (arrived == in.size()) {
            return false;
        }
        const Piece& piece = pieces.empty() ? Piece{in.size(), false} : pieces[next % pieces.size()];
        if (piece.pauseBefore && !paused) {
            paused = true;
            return true;
        }
        paused = false;
        ++next;
        arrived = std::min(in.size(), arrived + piece.size);
        return true;
    }
    virtual bool SendAll(const void* data, int32 length)
    {
        FUZZ_CHECK(length >= 0, "negative send %d", length);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out->insert(out->end(), p, p + length);
        return true;
    }
    virtual void SetSendStallLimitMs(uint32) {}
    virtual bool QueuedBytes(uint32*) const { return false; }
    virtual uint32 BytesSent() const { return static_cast<uint32>(out->size()); }
    virtual void Shutdown() {}
    virtual int32 LastError() const { return error; }
    virtual AddressText PeerAddressText() const
    {
        AddressText text = {{L'1', L'.', L'2', L'.', L'3', L'.', L'4', 0}};
        return text;
    }

private:
    int32 Give(uint8* buffer, int32 capacity, size_t* from, size_t to)
    {
        const size_t take = std::min(to - *from, static_cast<size_t>(capacity));
        std::memcpy(buffer, in.data() + *from, take);
        *from += take;
        given += take;
        return static_cast<int32>(take);
    }

    const std::vector<uint8_t>& in;
    const std::vector<Piece>& pieces;
    const bool holds;
    const int32 record;
    const bool closes;
    std::vector<uint8_t>* out;
    size_t at = 0;       // taken off the socket
    size_t arrived = 0;  // on the socket
    size_t heldAt = 0;   // held by the layer: [heldAt, held)
    size_t held = 0;
    size_t next = 0;
    size_t given = 0;
    bool paused = false;
    int32 error = NoError;
};

struct Model {
    std::vector<uint8_t> data;  // payload bytes of the data frames taken
    std::vector<std::vector<uint8_t>> pings;
    bool closed = false;   // a close frame was taken
    bool refused = false;  // a frame breaks the rules: the stream sends a close for it
};

// The frames a server takes from its client, from bytes[at] on, until the input ends, a
// close is taken or a frame breaks a rule.
Model ModelFrames(const std::vector<uint8_t>& bytes, size_t at)
{
    Model model;
    bool inMessage = false;
    for (;;) {
        if (bytes.size() - at < 2) {
            return model;
        }
        const uint8_t b0 = bytes[at];
        const uint8_t b1 = bytes[at + 1];
        const bool fin = b0 & 0x80;
        const int opcode = b0 & 0x0F;
        const int lengthCode = b1 & 0x7F;
        const size_t header = 2 + (lengthCode == 126 ? 2 : lengthCode == 127 ? 8 : 0) +
                              ((b1 & 0x80) ? 4 : 0);
        if (bytes.size() - at < header) {
            return model;
        }
        uint64_t length = lengthCode;
        if (lengthCode == 126) {
            length = (uint64_t(bytes[at + 2]) << 8) | bytes[at + 3];
        } else if (lengthCode == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i) {
                length = (length << 8) | bytes[at + 2 + i];
            }
        }
        const bool control = opcode >= 8;
        bool bad = (b0 & 0x70) != 0 || !(b1 & 0x80) ||
                   (lengthCode == 126 && length < 126) ||
                   (lengthCode == 127 && (length <= 0xFFFF || (length >> 63) != 0));
        if (control) {
            bad = bad || opcode > 10 || !fin || length > 125;
        } else {
            bad = bad || opcode == 1 || opcode > 2 || (opcode == 2 && inMessage) ||
                  (opcode == 0 && !inMessage) || length > (uint64_t(1) << 32) + 7;
        }
        if (bad) {
            model.refused = true;
            return model;
        }
        const uint8_t* mask = &bytes[at + header - 4];
        at += header;
        if (bytes.size() - at < length) {
            // The payload's first bytes still count as data.
            if (!control) {
                for (size_t i = 0; at + i < bytes.size(); ++i) {
                    model.data.push_back(bytes[at + i] ^ mask[i % 4]);
                }
            }
            return model;
        }
        std::vector<uint8_t> payload(length);
        for (size_t i = 0; i < length; ++i) {
            payload[i] = bytes[at + i] ^ mask[i % 4];
        }
        at += static_cast<size_t>(length);
        if (opcode == 8) {
            model.closed = true;
            if (length >= 2) {
                const int code = (payload[0] << 8) | payload[1];
                model.refused = !((code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                                  (code >= 3000 && code <= 4999));
            } else {
                model.refused = length == 1;
            }
            return model;
        }
        if (opcode == 9) {
            model.pings.push_back(payload);
        } else if (!control) {
            model.data.insert(model.data.end(), payload.begin(), payload.end());
            inMessage = !fin;
        }
    }
}

// Read sizes, used in turn; 0 is a read that only drives the upgrade and control frames.
const std::vector<int32> ReadPatterns[] = {
    {1}, {1, 3, 7, 2}, {12}, {4, 16, 0, 1, 20}, {100}, {5000}, {2, 65536}, {0, 3, 1, 1, 250},
};

std::string ValidRequest()
{
    return testsupport::WebSocketUpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==", "binary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputReader input(data, size);
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = input.U8();
    std::vector<Piece> pieces;
    for (int n = input.U8() & 15; n > 0; --n) {
        const uint8_t code = input.U8();
        pieces.push_back(Piece{static_cast<size_t>(code & 0x7F) + 1, (code & 0x80) != 0});
    }
    std::vector<uint8_t> in;
    if (flags & 1) {
        const std::string request = ValidRequest();
        in.assign(request.begin(), request.end());
    }
    const std::vector<uint8_t> viewer = input.Bytes(input.Remaining());
    in.insert(in.end(), viewer.begin(), viewer.end());

    // The parser alone on the whole input as a request head.
    {
        WebSocketUpgrade upgrade;
        const bool ok = upgrade.Parse(reinterpret_cast<const char*>(in.data()),
                                      static_cast<uint32>(in.size()));
        char response[WebSocketUpgrade::MaxResponseSize];
        uint32 responseSize = 0;
        upgrade.WriteResponse(response, &responseSize);
        FUZZ_CHECK(responseSize > 0 && responseSize <= sizeof response, "response size %u",
                   responseSize);
        const std::string text(response, responseSize);
        FUZZ_CHECK(text.rfind(ok ? "HTTP/1.1 101 " : "HTTP/1.1 400 ", 0) == 0, "answer %s",
                   text.c_str());
        FUZZ_CHECK(ok || upgrade.Reason()[0] != '\0', "refused without a reason");
        FUZZ_CHECK(text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0,
                   "answer not ended by an empty line");
    }

    // Drive the stream to the end of what the input brings.
    std::vector<uint8_t> sent;
    const bool closes = (flags & 0x20) != 0;
    const int32 records[] = {1, 3, 16, 64};
    MemoryStream* below =
        new MemoryStream(in, pieces, (flags & 0x10) != 0 ? records[flags >> 6] : 0, closes, &sent);
    WebSocketStream stream(below);
    const std::vector<int32>& pattern = ReadPatterns[(flags >> 1) & 7];
    std::vector<uint8_t> got;
    std::vector<uint8_t> buffer(65536);
    bool ended = false;
    size_t reads = 0;
    const size_t maxCalls = 8 * in.size() + 1000;
    for (size_t calls = 0; calls < maxCalls; ++calls) {
        const int32 capacity = pattern[reads++ % pattern.size()];
        const bool buffered = stream.HasBuffered();
        const size_t givenBefore = below->Given();
        const int32 n = stream.Receive(buffer.data(), capacity);
        FUZZ_CHECK(n >= -1 && n <= capacity, "read of %d gave %d", capacity, n);
        if (n < 0) {
            ended = true;
            break;
        }
        // Over a layer that holds bytes back, the stream stops at its bound on reads of it, so
        // a read after HasBuffered may find nothing, but it must have taken some: no spin.
        // Over any other layer HasBuffered means payload.
        FUZZ_CHECK(n > 0 || !buffered || capacity == 0 ||
                       ((flags & 0x10) != 0 && below->Given() > givenBefore),
                   "buffered, yet a read of %d found nothing", capacity);
        got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        FUZZ_CHECK(n == 0 || (sent.size() >= 13 && std::memcmp(sent.data(), "HTTP/1.1 101 ", 13) == 0),
                   "data before the upgrade was answered");
        // A read of nothing with bytes waiting: the caller comes back with room.
        if (n == 0 && !stream.HasBuffered() && !below->Wait()) {
            break;
        }
    }
    FUZZ_CHECK(ended || !stream.HasBuffered(), "stream still busy after %zu calls", maxCalls);

    // The request is what the stream took: up to the first empty line, within its size limit.
    size_t requestEnd = std::string::npos;
    for (size_t i = 3; i < in.size() && i < WebSocketUpgrade::MaxRequestSize; ++i) {
        if (in[i - 3] == '\r' && in[i - 2] == '\n' && in[i - 1] == '\r' && in[i] == '\n') {
            requestEnd = i + 1;
            break;
        }
    }
    const bool tooLong = requestEnd == std::string::npos && in.size() >= WebSocketUpgrade::MaxRequestSize;
    bool expectOpen = false;
    if (requestEnd != std::string::npos) {
        WebSocketUpgrade upgrade;
        expectOpen = upgrade.Parse(reinterpret_cast<const char*>(in.data()),
                                   static_cast<uint32>(requestEnd));
    }
    if (flags & 1) {
        FUZZ_CHECK(expectOpen, "the valid request was refused by the parser");
    }
    const std::string sentText(sent.begin(), sent.end());
    const size_t answerEnd = sentText.find("\r\n\r\n");
    FUZZ_CHECK((requestEnd != std::string::npos || tooLong) == (answerEnd != std::string::npos),
               "request whole %d, answer %d", requestEnd != std::string::npos,
               answerEnd != std::string::npos);
    uint8_t byte;
    if (!expectOpen) {
        FUZZ_CHECK(got.empty(), "data from a stream never opened");
        FUZZ_CHECK(answerEnd == std::string::npos || answerEnd + 4 == sent.size(),
                   "frames after a refused upgrade");
        FUZZ_CHECK(answerEnd == std::string::npos || sentText.rfind("HTTP/1.1 400 ", 0) == 0,
                   "refused upgrade answered with %s", sentText.c_str());
        FUZZ_CHECK(ended == (answerEnd != std::string::npos || closes), "ended %d", ended);
        FUZZ_CHECK(!stream.Ready(), "ready without an accepted request");
        if (ended) {
            FUZZ_CHECK(stream.Receive(&byte, 1) == -1, "read after a refused upgrade");
            FUZZ_CHECK(!stream.SendAll("x", 1), "send after a refused upgrade");
        }
        return 0;
    }
    FUZZ_CHECK(sentText.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0) == 0, "answer %s",
               sentText.c_str());

    // However it was cut and read: every payload byte up to the end, and no other.
    const Model model = ModelFrames(in, requestEnd);
    FUZZ_CHECK(got == model.data, "%zu bytes read, the frames carry %zu", got.size(),
               model.data.size());
    FUZZ_CHECK(ended == (model.refused || model.closed || closes), "ended %d, refused %d, closed %d",
               ended, model.refused, model.closed);
    FUZZ_CHECK(stream.Ready() == !ended, "ready %d, ended %d", stream.Ready(), ended);
    if (ended) {
        FUZZ_CHECK(!stream.HasBuffered(), "buffered after the end");
        FUZZ_CHECK(stream.Receive(&byte, 1) == -1, "read after the end");
        FUZZ_CHECK(!stream.SendAll("x", 1), "send after the end");
    }

    // What went out after the answer: pongs for the pings in order, and the close, last.
    std::vector<uint8_t> frames(sent.begin() + static_cast<std::ptrdiff_t>(answerEnd + 4), sent.end());
    size_t at = 0;
    size_t pongs = 0;
    bool closeSent = false;
    testsupport::ServerFrame frame;
    int result;
    while ((result = testsupport::ParseServerFrame(frames, &at, &frame)) == 1) {
        FUZZ_CHECK(!closeSent, "a frame after the close");
        FUZZ_CHECK(frame.fin, "fragmented server frame");
        if (frame.opcode == 10) {
            FUZZ_CHECK(pongs < model.pings.size() && frame.payload == model.pings[pongs],
                       "pong %zu does not answer its ping", pongs);
            ++pongs;
        } else {
            FUZZ_CHECK(frame.opcode == 8, "server sent opcode %d", frame.opcode);
            closeSent = true;
            const int code = testsupport::CloseCode(frame);
            FUZZ_CHECK(frame.payload.size() <= 2, "close payload of %zu", frame.payload.size());
            if (model.refused) {
                FUZZ_CHECK(code == 1002 || code == 1003 || code == 1009, "close code %d", code);
            }
        }
    }
    FUZZ_CHECK(result == 0 && at == frames.size(), "malformed server frames");
    FUZZ_CHECK(pongs == model.pings.size(), "%zu pongs for %zu pings", pongs, model.pings.size());
    FUZZ_CHECK(closeSent == (model.refused || model.closed), "close sent %d, refused %d, closed %d",
               closeSent, model.refused, model.closed);
    return 0;
}
