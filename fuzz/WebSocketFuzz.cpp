// The WebSocket upgrade and framing on arbitrary viewer bytes, through a ByteStream in memory
// (no sockets: the framing is all there is to find here). The stream is opened, then read in
// pieces of a pattern the input picks until a read fails. Checked against a model of the
// client frames a server accepts, written with plain indices: the bytes read are exactly the
// model's payload bytes, no fewer than the last read could not take; everything the stream
// sent is one answer to the upgrade followed by well-formed server frames, a pong for each
// ping the model took, and at most one close, last.
//
// Input: a flags byte (bit 0: put a valid upgrade request in front of the rest; bits 1-3:
// the read pattern), then the viewer's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "net/ByteStream.h"
#include "net/WebSocketStream.h"
#include "net/WebSocketUpgrade.h"
#include "support/WebSocketWire.h"

namespace {

// Serves the input; a read past its end takes what is left and fails as a socket would
// (TimedOut when nothing was taken, ReceiveFailed after a part).
class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(const std::vector<uint8_t>& in, std::vector<uint8_t>* out)
        : in(in), out(out)
    {
    }
    virtual void Shutdown() {}
    virtual bool SendAll(const void* data, int32 length)
    {
        FUZZ_CHECK(length >= 0, "negative send %d", length);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out->insert(out->end(), p, p + length);
        return true;
    }
    virtual bool ReceiveExact(void* buffer, int32 length, int32 timeoutMs)
    {
        FUZZ_CHECK(length > 0 && timeoutMs > 0, "read of %d bytes, %d ms", length, timeoutMs);
        const size_t left = in.size() - at;
        if (left == 0) {
            error = TimedOut;
            return false;
        }
        const size_t take = left < static_cast<size_t>(length) ? left : static_cast<size_t>(length);
        std::memcpy(buffer, in.data() + at, take);
        at += take;
        if (take < static_cast<size_t>(length)) {
            error = ReceiveFailed;
            return false;
        }
        return true;
    }
    virtual int32 LastError() const { return error; }
    virtual int32 ReceiveTimeoutMs() const { return 5000; }
    virtual AddressText PeerAddressText() const
    {
        AddressText text = {{L'1', L'.', L'2', L'.', L'3', L'.', L'4', 0}};
        return text;
    }

private:
    const std::vector<uint8_t>& in;
    std::vector<uint8_t>* out;
    size_t at = 0;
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
                  (opcode == 0 && !inMessage) || length > (1u << 20);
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

const std::vector<int32> ReadPatterns[] = {
    {1}, {1, 3, 7, 2}, {12}, {4, 16, 1, 20}, {100}, {5000}, {2, 65536}, {3, 1, 1, 250},
};

std::string ValidRequest()
{
    return testsupport::WebSocketUpgradeRequest("dGhlIHNhbXBsZSBub25jZQ==", "binary");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    std::vector<uint8_t> in;
    if (flags & 1) {
        const std::string request = ValidRequest();
        in.assign(request.begin(), request.end());
    }
    in.insert(in.end(), data + 1, data + size);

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

    std::vector<uint8_t> sent;
    WebSocketStream stream(new MemoryStream(in, &sent));
    const bool opened = stream.Open();

    // The request is what Open read: up to the first empty line, within its size limit.
    size_t requestEnd = std::string::npos;
    for (size_t i = 3; i < in.size() && i < WebSocketUpgrade::MaxRequestSize; ++i) {
        if (in[i - 3] == '\r' && in[i - 2] == '\n' && in[i - 1] == '\r' && in[i] == '\n') {
            requestEnd = i + 1;
            break;
        }
    }
    bool expectOpen = false;
    if (requestEnd != std::string::npos) {
        WebSocketUpgrade upgrade;
        expectOpen = upgrade.Parse(reinterpret_cast<const char*>(in.data()),
                                   static_cast<uint32>(requestEnd));
    }
    FUZZ_CHECK(opened == expectOpen, "opened %d, expected %d", opened, expectOpen);
    if (flags & 1) {
        FUZZ_CHECK(opened, "the valid request was refused");
    }
    const std::string sentText(sent.begin(), sent.end());
    const size_t answerEnd = sentText.find("\r\n\r\n");
    FUZZ_CHECK(requestEnd == std::string::npos || answerEnd != std::string::npos,
               "a whole request got no answer");
    if (!opened) {
        FUZZ_CHECK(answerEnd == std::string::npos || answerEnd + 4 == sent.size(),
                   "frames after a refused upgrade");
        FUZZ_CHECK(answerEnd == std::string::npos || sentText.rfind("HTTP/1.1 400 ", 0) == 0,
                   "refused upgrade answered with %s", sentText.c_str());
        uint8_t byte;
        FUZZ_CHECK(!stream.ReceiveExact(&byte, 1, 10), "read after a refused upgrade");
        return 0;
    }
    FUZZ_CHECK(sentText.rfind("HTTP/1.1 101 Switching Protocols\r\n", 0) == 0, "answer %s",
               sentText.c_str());

    const Model model = ModelFrames(in, requestEnd);
    const std::vector<int32>& pattern = ReadPatterns[(flags >> 1) & 7];
    std::vector<uint8_t> got;
    int32 lastWanted = 0;
    for (size_t i = 0;; ++i) {
        const int32 wanted = pattern[i % pattern.size()];
        std::vector<uint8_t> buffer(wanted);
        if (!stream.ReceiveExact(buffer.data(), wanted, 1000)) {
            lastWanted = wanted;
            break;
        }
        got.insert(got.end(), buffer.begin(), buffer.end());
        FUZZ_CHECK(got.size() <= model.data.size(), "more data than the frames carry");
    }
    FUZZ_CHECK(std::equal(got.begin(), got.end(), model.data.begin()), "data differ");
    FUZZ_CHECK(model.data.size() - got.size() < static_cast<size_t>(lastWanted),
               "stream ended early: %zu of %zu bytes read, a read of %d failed", got.size(),
               model.data.size(), lastWanted);
    uint8_t byte;
    if (model.refused || model.closed) {
        FUZZ_CHECK(!stream.ReceiveExact(&byte, 1, 10), "read after the end");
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
