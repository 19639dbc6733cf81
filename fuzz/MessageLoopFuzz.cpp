// A real connection through the real admission: the pending table serves the server end of a
// loopback connection (no listening port), the viewer's handshake is a good one, and the
// admitted connection runs its message loop on its own thread. The input is the viewer's
// messages: SetPixelFormat with any format, SetEncodings with any count, update requests for
// any rectangle, key and pointer events into the virtual input device, SetIdleLimit,
// ClientCutText (dropped: the connection has no clipboard), unknown types.
//
// The input is cut into messages the way the server reads them and the last one is completed
// with zero bytes; then the viewer closes its sending side, and the loop ends on the close
// once it has read everything before it. Everything the server sends is decoded (Raw, Hextile
// and ZRLE rectangles by the independent decoders) whenever the viewer's pixel size is the
// same for every request (for ZRLE: the whole pixel format, which decides the size of its
// compact pixels), and must lie within the screen.
//
// Input: one byte of flags (server format, ignoreInput, ignoreKeyboard), then the messages.
// A SetEncodings count goes to the server as it stands only when it is the largest, 65535, and
// the top four bits of the flags are all set (a seed has it); otherwise only its low seven
// bits are kept (lists that come to the connection in one or two pieces), so that the zeros
// that complete a list do not make most inputs long.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AdmissionServer.h"
#include "FuzzSupport.h"
#include "ReferenceTranslation.h"
#include "support/HextileDecoder.h"
#include "support/ZrleDecoder.h"

using namespace fuzzsupport;

namespace {

enum { FlagForce8Bit = 1, FlagIgnoreInput = 2, FlagIgnoreKeyboard = 4, FlagsLongLists = 0xF0 };

const int32 ViewerWaitMs = 10000;

struct Fixture {
    Fixture() : server16(false), server8(true) {}
    AdmissionServer server16;
    AdmissionServer server8;
    LoopbackListener listener;
};

Fixture* TheFixture()
{
    static Fixture* fixture = new Fixture();
    return fixture;
}

// What the viewer sent, as the server will read it, and what it must get back.
struct Script {
    std::vector<uint8_t> wire;
    std::vector<int> requestBytesPerPixel;  // the viewer's pixel size at each update request
    std::vector<int32_t> requestEncoding;   // the encoding selected at each update request
    std::vector<PixelFormat> requestFormat; // the format the pixels come in at each request
};

Script MakeScript(InputReader* in, const PixelFormat& serverFormat, bool longLists)
{
    Script s;
    int bytesPerPixel = serverFormat.bitsPerPixel / 8;
    PixelFormat outputFormat = serverFormat;
    int32_t encoding = 0;
    auto take = [&](size_t n) {
        std::vector<uint8_t> body = in->Bytes(n);
        body.resize(n);  // the last message is completed with zero bytes
        s.wire.insert(s.wire.end(), body.begin(), body.end());
        return body;
    };
    while (!in->AtEnd()) {
        const uint8_t type = in->U8();
        s.wire.push_back(type);
        switch (type) {
        case 0: {  // SetPixelFormat
            const std::vector<uint8_t> body = take(19);
            PixelFormat format;
            ReadPixelFormat(&body[3], &format);
            const ExpectedTranslation e = ExpectTranslation(serverFormat, format);
            if (e.kind == TranslationKind::Refused) {
                return s;  // the connection ends
            }
            bytesPerPixel = e.output.bitsPerPixel / 8;
            outputFormat = e.output;
            break;
        }
        case 2: {  // SetEncodings
            const std::vector<uint8_t> head = take(3);
            uint32_t count = BigEndian16(&head[1]);
            if (!longLists || count != 0xFFFF) {
                count &= 0x7F;
                s.wire[s.wire.size() - 2] = 0;
                s.wire[s.wire.size() - 1] = static_cast<uint8_t>(count);
            }
            const size_t listAt = s.wire.size();
            const std::vector<uint8_t> list = take(4 * static_cast<size_t>(count));
            bool selected = false;
            for (uint32_t i = 0; i < count; ++i) {
                int32_t e = static_cast<int32_t>(BigEndian32(&list[4 * i]));
                // The pseudo-encodings that change the form of what is sent (LastRect,
                // fences, continuous updates) are left to their own tests: here they become
                // an encoding nobody knows.
                if (e == -224 || e == -312 || e == -313) {
                    e = -1000;
                    const uint32_t u = static_cast<uint32_t>(e);
                    for (int b = 0; b < 4; ++b) {
                        s.wire[listAt + 4 * i + b] = static_cast<uint8_t>(u >> (24 - 8 * b));
                    }
                }
                if (!selected && (e == 0 || e == 5 || e == 16)) {
                    encoding = e;
                    selected = true;
                }
            }
            if (!selected) {
                encoding = 0;
            }
            break;
        }
        case 3:  // FramebufferUpdateRequest
            take(9);
            s.requestBytesPerPixel.push_back(bytesPerPixel);
            s.requestEncoding.push_back(encoding);
            s.requestFormat.push_back(outputFormat);
            break;
        case 4:   // KeyEvent
        case 12:  // SetIdleLimit
            take(7);
            break;
        case 5:  // PointerEvent
            take(5);
            break;
        case 6: {  // ClientCutText; its length is kept small so that the input holds the text
            take(7);
            const uint32_t length = BigEndian32(&s.wire[s.wire.size() - 4]) & 0x3FF;
            for (int i = 4; i >= 1; --i) {
                s.wire[s.wire.size() - i] = static_cast<uint8_t>(length >> (8 * (i - 1)));
            }
            take(length);
            break;
        }
        default:  // FixColourMapEntries and every unknown type end the loop
            return s;
        }
    }
    return s;
}

// Every server message in out, strictly when the pixel size (and encoding) never changed.
void CheckServerMessages(const std::vector<uint8_t>& out, const Script& script,
                         const ScreenGrabber& grabber)
{
    size_t updates = 0;
    size_t at = 0;
    const bool oneSize = !script.requestBytesPerPixel.empty() &&
                         std::equal(script.requestBytesPerPixel.begin() + 1,
                                    script.requestBytesPerPixel.end(),
                                    script.requestBytesPerPixel.begin());
    const bool oneEncoding = !script.requestEncoding.empty() &&
                             std::equal(script.requestEncoding.begin() + 1,
                                        script.requestEncoding.end(),
                                        script.requestEncoding.begin());
    FUZZ_CHECK(out.empty() || !script.requestBytesPerPixel.empty(),
               "%zu bytes sent without an update request", out.size());
    if (!oneSize) {
        return;
    }
    const int bytesPerPixel = script.requestBytesPerPixel[0];
    bool oneFormat = true;
    for (const PixelFormat& f : script.requestFormat) {
        oneFormat = oneFormat && SamePixelFormat(f, script.requestFormat[0]);
    }
    // One inflate stream for the connection, as a viewer keeps it.
    testsupport::ZrleDecoder zrle;
    while (at < out.size()) {
        const uint8_t type = out[at];
        if (type == 1) {  // SetColourMapEntries
            FUZZ_CHECK(out.size() - at >= 6, "colour map header cut short");
            const uint32_t first = BigEndian16(&out[at + 2]);
            const uint32_t count = BigEndian16(&out[at + 4]);
            FUZZ_CHECK(first + count <= 256, "colour map entries %u..%u", first, first + count);
            FUZZ_CHECK(out.size() - at - 6 >= count * 6, "colour map cut short");
            at += 6 + count * 6;
            continue;
        }
        FUZZ_CHECK(type == 0, "server message type %u at %zu", type, at);
        FUZZ_CHECK(out.size() - at >= 4, "update header cut short");
        const uint32_t rects = BigEndian16(&out[at + 2]);
        FUZZ_CHECK(rects > 0, "an update without rectangles");
        at += 4;
        ++updates;
        for (uint32_t r = 0; r < rects; ++r) {
            testsupport::DecodedRectangle rect;
            std::string error;
            FUZZ_CHECK(out.size() - at >= 12, "rectangle header cut short");
            if (BigEndian32(&out[at + 8]) == 16) {
                rect.x = BigEndian16(&out[at]);
                rect.y = BigEndian16(&out[at + 2]);
                rect.width = BigEndian16(&out[at + 4]);
                rect.height = BigEndian16(&out[at + 6]);
                rect.encoding = 16;
                size_t body = 0;
                FUZZ_CHECK(testsupport::ZrleDecoder::BodyLength(&out[at + 12], out.size() - at - 12,
                                                                &body) &&
                               body <= out.size() - at - 12,
                           "ZRLE rectangle %u of update %zu cut short", r, updates);
                if (oneFormat) {
                    std::vector<uint8_t> pixels;
                    size_t consumed = 0;
                    FUZZ_CHECK(zrle.Decode(&out[at + 12], body, script.requestFormat[0], rect.width,
                                           rect.height, &pixels, &consumed, nullptr, &error),
                               "ZRLE rectangle %u of update %zu: %s", r, updates, error.c_str());
                }
                rect.length = 12 + body;
            } else {
                FUZZ_CHECK(testsupport::DecodeRectangle(out.data() + at, out.size() - at,
                                                        bytesPerPixel, &rect, &error),
                           "rectangle %u of update %zu (%d bytes per pixel): %s", r, updates,
                           bytesPerPixel, error.c_str());
            }
            FUZZ_CHECK(rect.width > 0 && rect.height > 0 && rect.x + rect.width <= grabber.Width() &&
                           rect.y + rect.height <= grabber.Height(),
                       "rectangle (%d,%d %dx%d) outside the %dx%d screen", rect.x, rect.y,
                       rect.width, rect.height, grabber.Width(), grabber.Height());
            FUZZ_CHECK(!oneEncoding || rect.encoding == script.requestEncoding[0],
                       "encoding %d, selected %d", rect.encoding, script.requestEncoding[0]);
            at += rect.length;
        }
    }
    FUZZ_CHECK(updates <= script.requestBytesPerPixel.size(), "%zu updates for %zu requests",
               updates, script.requestBytesPerPixel.size());
}

void RunMessageLoop(const uint8_t* data, size_t size)
{
    Fixture* f = TheFixture();
    InputReader in(data, size);
    const uint8_t flags = in.U8();
    const ScreenGrabber& grabber = (flags & FlagForce8Bit) ? f->server8.Grabber()
                                                           : f->server16.Grabber();
    const Script script =
        MakeScript(&in, grabber.Format(), (flags & FlagsLongLists) == FlagsLongLists);

    AdmissionServer& server = (flags & FlagForce8Bit) ? f->server8 : f->server16;
    server.Options().ignoreInput.Set(flags & FlagIgnoreInput);
    server.Options().ignoreKeyboard.Set(flags & FlagIgnoreKeyboard);
    SocketHandle viewer;
    server.Connect(&f->listener, &viewer);

    // The handshake, all at once: no password is stored.
    const uint8_t hello[13] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '3', '\n', 1};
    SendRaw(viewer, hello, sizeof hello);
    uint8_t greeting[12 + 4 + 28];
    FUZZ_CHECK(ReceiveRaw(viewer, greeting, sizeof greeting, ViewerWaitMs), "no ServerInit");
    FUZZ_CHECK(BigEndian32(greeting + 12) == 1, "security type %u", BigEndian32(greeting + 12));

    std::vector<uint8_t> out;
    bool closed = false;
    std::thread drain([&] { closed = DrainUntilClosed(viewer, &out, ViewerWaitMs); });
    // A write that fails means the loop has already ended, which the script may not foresee
    // exactly (a refused format ends it too).
    SendRaw(viewer, script.wire.data(), script.wire.size());
    CloseSending(viewer);
    drain.join();
    FUZZ_CHECK(closed, "the connection was not closed after the last message");
    FUZZ_CHECK(server.Settle(ViewerWaitMs), "the connection was not admitted");
    SocketClose(viewer);
    CheckServerMessages(out, script, grabber);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    TheFixture();
    InstallAllocationCounter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long heldBefore = OutstandingAllocations().load();
    RunMessageLoop(data, size);
    // The connection's thread, which the registry destroyed it on, ends on its own time.
    SettleAllocations(heldBefore, 50);
    return 0;
}
