// The host control channel's stream of records on arbitrary bytes, cut into arbitrary pieces as
// a socket delivers them: the record reader against a model of the wire form, each record's
// encoding against the bytes it came from, and the control window's procedure on every record
// it completes (with a server that has no connections), including the changed-rectangle
// payload and its clipping.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "server/ServerOptions.h"
#include "server/Server.h"
#include "ui/ControlMessages.h"
#include "ui/posix/ChannelRecord.h"
#include "ui/posix/ControlWindow.h"

using namespace fuzzsupport;

namespace {

uint32_t Little32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct ModelRecord {
    size_t offset;  // in the stream
    size_t length;  // header and payload
};

struct ModelStream {
    std::vector<ModelRecord> records;
    bool malformed = false;
    size_t malformedAt = 0;  // stream offset just past the header that was refused
};

ModelStream ModelParse(const std::vector<uint8_t>& s)
{
    ModelStream m;
    size_t at = 0;
    while (s.size() - at >= ChannelHeaderSize) {
        const uint32_t payload = Little32(&s[at + 16]);
        if (std::memcmp(&s[at], "VTSC", 4) != 0 || payload > ChannelMaxPayload) {
            m.malformed = true;
            m.malformedAt = at + ChannelHeaderSize;
            return m;
        }
        if (s.size() - at - ChannelHeaderSize < payload) {
            break;
        }
        m.records.push_back({at, ChannelHeaderSize + payload});
        at += ChannelHeaderSize + payload;
    }
    return m;
}

// A stream of well-formed records with now and then a broken byte, or the input as it is.
std::vector<uint8_t> MakeStream(InputReader* in, bool structured)
{
    if (!structured) {
        return in->Bytes(in->Remaining());
    }
    static const uint32_t messages[] = {
        ControlMessageClose, ControlMessageCopyData, ControlMessagePaletteChanged,
        ControlMessageNothing, ControlMessageAnnounce, ControlMessageStopClients,
        ControlMessageFullScreenPolling, ControlMessageReportedChanges, ControlMessageSetInput,
        ControlMessageTray, ChannelStatusRequest, ChannelDialogCommand, ChannelWatch, ChannelAck,
        0x8000};
    std::vector<uint8_t> stream;
    while (!in->AtEnd()) {
        ChannelRecord record = MakeChannelRecord(
            messages[in->U8() % (sizeof messages / sizeof messages[0])], in->U8(), 0);
        const uint8_t lParamKind = in->U8();
        record.lParam = lParamKind % 4 == 0   ? static_cast<int32>(CopyDataChangedRect)
                        : lParamKind % 4 == 1 ? static_cast<int32>(in->U32())
                        : lParamKind % 4 == 2 ? static_cast<int32>(CopyDataCallViewer)
                                              : (lParamKind & 8 ? TrayLeftButtonDown : 1);
        if (record.message == ChannelDialogCommand) {
            static const uint32_t controls[] = {StatusDisableInput, StatusDisableKeyboard,
                                                StatusDropConnection, StatusClosed,
                                                StatusChangePassword, 0};
            record.wParam = controls[record.wParam % (sizeof controls / sizeof controls[0])];
        }
        record.payloadSize = in->U8() % 24;
        for (uint32_t i = 0; i < record.payloadSize; ++i) {
            record.payload[i] = in->U8();
        }
        uint8_t wire[ChannelMaxRecordSize];
        const uint32_t length = EncodeChannelRecord(record, wire);
        FUZZ_CHECK(length == ChannelHeaderSize + record.payloadSize, "encoded length %u", length);
        const uint8_t damage = in->U8();
        if (damage == 0xFF) {
            wire[in->U8() % length] ^= static_cast<uint8_t>(1 + in->U8() % 255);
        }
        stream.insert(stream.end(), wire, wire + length);
    }
    return stream;
}

struct Window {
    Window() : server(&options), window(nullptr, &server, &options) {}
    ServerOptions options;
    Server server;
    ControlWindow window;
};

Window* TheWindow()
{
    static Window* window = new Window();
    return window;
}

// What the window procedure must do with one record, as far as it shows from outside.
void CheckWindowProc(const ChannelRecord& record)
{
    Window* w = TheWindow();
    // The status dialog's Exit button would end the run of a real instance; it is not a
    // record decoding matter.
    if (record.message == ChannelDialogCommand && (record.wParam & 0xFFFF) == StatusExit) {
        return;
    }
    // A call record would make the server dial out: only its reading is checked here.
    if (record.message == ControlMessageCopyData &&
        static_cast<uint32_t>(record.lParam) == CopyDataCallViewer) {
        ViewerAddress address;
        const bool read = ReadCallViewer(CopyDataCallViewer, record.payload, record.payloadSize,
                                         &address);
        char text[CallViewerTextMax + 1] = {};
        const bool fits = record.payloadSize >= 1 && record.payloadSize <= CallViewerTextMax &&
                          std::memchr(record.payload, 0, record.payloadSize) == nullptr;
        if (fits) {
            std::memcpy(text, record.payload, record.payloadSize);
        }
        ViewerAddress model;
        FUZZ_CHECK(read == (fits && ParseViewerAddress(text, &model)),
                   "call record read %d", read);
        if (read) {
            FUZZ_CHECK(std::strcmp(address.host, model.host) == 0 && address.port == model.port,
                       "call record read as another address");
        }
        return;
    }
    ChannelRecord reply;
    std::memset(&reply, 0xA5, sizeof reply);
    w->window.WindowProc(record, &reply);
    if (record.message == ChannelStatusRequest) {
        FUZZ_CHECK(reply.message == ChannelStatusReply, "status answered with 0x%x",
                   reply.message);
    } else {
        FUZZ_CHECK(reply.message == ChannelAck && reply.wParam == record.message,
                   "record 0x%x answered with 0x%x 0x%x", record.message, reply.message,
                   reply.wParam);
    }
    FUZZ_CHECK(reply.payloadSize <= ChannelMaxPayload, "reply payload %u", reply.payloadSize);
    uint8_t wire[ChannelMaxRecordSize];
    FUZZ_CHECK(EncodeChannelRecord(reply, wire) != 0, "the reply cannot be sent");

    if (record.message == ControlMessageSetInput) {
        FUZZ_CHECK(w->options.ignoreInput.Get() == (record.wParam == 0),
                   "SetInput %u left ignoreInput %d", record.wParam, w->options.ignoreInput.Get());
    }
    if (record.message == ChannelDialogCommand) {
        const uint32_t control = record.wParam & 0xFFFF;
        if (control == StatusDisableInput) {
            FUZZ_CHECK(w->options.ignoreInput.Get() == (record.lParam != 0), "Disable Input");
        }
        if (control == StatusDisableKeyboard) {
            FUZZ_CHECK(w->options.ignoreKeyboard.Get() == (record.lParam != 0), "Disable Kbd.");
        }
    }

    ChangedRect rect;
    std::memset(&rect, 0x5A, sizeof rect);
    const bool read = ReadChangedRect(static_cast<uint32_t>(record.lParam), record.payload,
                                      record.payloadSize, &rect);
    const bool expected = static_cast<uint32_t>(record.lParam) == CopyDataChangedRect &&
                          record.payloadSize >= ChangedRectPayloadSize;
    FUZZ_CHECK(read == expected, "changed rectangle read %d, expected %d", read, expected);
    if (read) {
        const int32_t want[4] = {
            static_cast<int16_t>(record.payload[0] | (record.payload[1] << 8)),
            static_cast<int16_t>(record.payload[2] | (record.payload[3] << 8)),
            static_cast<int16_t>(record.payload[4] | (record.payload[5] << 8)),
            static_cast<int16_t>(record.payload[6] | (record.payload[7] << 8))};
        FUZZ_CHECK(rect.left == want[0] && rect.top == want[1] && rect.right == want[2] &&
                       rect.bottom == want[3],
                   "changed rectangle values differ");
    }
}

// Inclusive right and bottom from another process, clipped to the screen.
void CheckClip(InputReader* in)
{
    const int32_t left = static_cast<int32_t>(in->U32());
    const int32_t top = static_cast<int32_t>(in->U32());
    const int32_t right = static_cast<int32_t>(in->U32());
    const int32_t bottom = static_cast<int32_t>(in->U32());
    const int32_t width = static_cast<int32_t>(in->U16());
    const int32_t height = static_cast<int32_t>(in->U16());
    const long long l = std::max<long long>(0, left);
    const long long t = std::max<long long>(0, top);
    const long long r = std::min<long long>(width, static_cast<long long>(right) + 1);
    const long long b = std::min<long long>(height, static_cast<long long>(bottom) + 1);
    const bool expected = l < r && t < b;
    Rect out = MakeRect(-7, -7, -7, -7);
    const bool clipped = ClipChangedRect(left, top, right, bottom, width, height, &out);
    FUZZ_CHECK(clipped == expected, "clip of (%d,%d)-(%d,%d) on %dx%d: %d", left, top, right,
               bottom, width, height, clipped);
    if (clipped) {
        FUZZ_CHECK(out.left == l && out.top == t && out.right == r && out.bottom == b,
                   "clipped to (%d,%d)-(%d,%d)", out.left, out.top, out.right, out.bottom);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    TheWindow();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    const uint8_t mode = in.U8();
    CheckClip(&in);
    uint32_t seed = in.U32() | 1;
    const std::vector<uint8_t> stream = MakeStream(&in, (mode & 1) != 0);
    const ModelStream model = ModelParse(stream);

    ChannelReader reader;
    size_t position = 0;
    size_t next = 0;           // index of the next model record
    size_t recordStart = 0;    // stream offset where the record in progress began
    bool malformed = false;
    while (position < stream.size()) {
        // Pieces of 1 to 64 bytes, or whatever is left, as recv hands them over.
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        size_t piece = (mode & 2) ? stream.size() - position : 1 + seed % 64;
        piece = std::min(piece, stream.size() - position);
        const uint8_t* chunk = stream.data() + position;
        size_t used = 0;
        while (used < piece) {
            ChannelRecord record;
            uint32_t taken = 12345;
            const ChannelReadResult result = reader.Take(chunk + used,
                                                         static_cast<uint32_t>(piece - used),
                                                         &taken, &record);
            FUZZ_CHECK(taken <= piece - used, "took %u of %zu bytes", taken, piece - used);
            if (result == ChannelMalformed) {
                const size_t at = position + used + taken;
                FUZZ_CHECK(model.malformed && (malformed || at == model.malformedAt),
                           "malformed at %zu, model %d at %zu", at, model.malformed,
                           model.malformedAt);
                FUZZ_CHECK(!malformed || taken == 0, "took bytes after the stream went bad");
                malformed = true;
                // The stream cannot be resynchronised: the reader refuses the rest for good.
                uint32_t again = 1;
                FUZZ_CHECK(reader.Take(chunk, static_cast<uint32_t>(piece), &again, &record) ==
                                   ChannelMalformed &&
                               again == 0,
                           "the reader recovered from a malformed stream");
                break;
            }
            FUZZ_CHECK(!malformed, "a record after the stream went bad");
            used += taken;
            if (result == ChannelNeedMore) {
                FUZZ_CHECK(used == piece, "asked for more with %zu bytes left", piece - used);
                FUZZ_CHECK(reader.Partial() == (position + used > recordStart),
                           "Partial() is %d", reader.Partial());
                break;
            }
            const size_t end = position + used;
            FUZZ_CHECK(next < model.records.size(), "a record the model does not have");
            const ModelRecord& want = model.records[next++];
            FUZZ_CHECK(want.offset == recordStart && want.offset + want.length == end,
                       "record at %zu..%zu, model %zu..%zu", recordStart, end, want.offset,
                       want.offset + want.length);
            FUZZ_CHECK(!reader.Partial(), "partial right after a complete record");
            uint8_t wire[ChannelMaxRecordSize];
            const uint32_t length = EncodeChannelRecord(record, wire);
            FUZZ_CHECK(length == want.length &&
                           std::memcmp(wire, stream.data() + want.offset, length) == 0,
                       "record does not encode back to its bytes");
            CheckWindowProc(record);
            recordStart = end;
        }
        if (malformed) {
            break;
        }
        position += piece;
    }
    FUZZ_CHECK(malformed == model.malformed, "malformed %d, model %d", malformed,
               model.malformed);
    FUZZ_CHECK(next == model.records.size(), "%zu records, model %zu", next,
               model.records.size());
    return 0;
}
