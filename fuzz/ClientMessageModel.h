#ifndef VTS_FUZZ_CLIENTMESSAGEMODEL_H
#define VTS_FUZZ_CLIENTMESSAGEMODEL_H

// The viewer's messages after ServerInit as a plain reader over the whole byte string, written
// apart from the product's parser: the handler calls those bytes must produce, in order, how
// the handler's answers cut them short, and whether the bytes end inside a message.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fuzzsupport {

struct HandlerCall {
    enum Kind : uint8_t {
        SetPixelFormat,
        Encodings,
        UpdateRequest,
        KeyEvent,
        PointerEvent,
        CutText,
        CutTextSkipped,
        WantsCutText,
        SetIdleLimit,
        ContinuousUpdates,
        Fence,
        SetDesktopSize
    };

    Kind kind;
    std::vector<int64_t> values;  // the call's arguments in order (an encoding list's entries too)
    std::vector<uint8_t> text;    // a kept cut text

    bool operator==(const HandlerCall& other) const
    {
        return kind == other.kind && values == other.values && text == other.text;
    }
    bool operator!=(const HandlerCall& other) const { return !(*this == other); }

    std::string Describe() const
    {
        static const char* const names[] = {"SetPixelFormat", "Encodings",      "UpdateRequest",
                                            "KeyEvent",       "PointerEvent",   "CutText",
                                            "CutTextSkipped", "WantsCutText",   "SetIdleLimit",
                                            "ContinuousUpdates", "Fence", "SetDesktopSize"};
        std::string out = names[kind];
        out += "(";
        for (size_t i = 0; i < values.size() && i < 12; ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%s%lld", i == 0 ? "" : ",",
                          static_cast<long long>(values[i]));
            out += number;
        }
        if (values.size() > 12) {
            out += ",...";
        }
        if (kind == CutText || kind == Fence) {
            out += " text of " + std::to_string(text.size());
        }
        return out + ")";
    }
};

// How the handler answers, the same for the model and the recorded handler: calls are numbered
// from 0 (WantsCutText included); the one numbered stopAt asks to end the connection, and
// WantsCutText number i answers bit i % 32 of wants.
struct HandlerAnswers {
    static const uint32_t Never = 0xFFFFFFFFu;
    uint32_t stopAt = Never;
    uint32_t wants = 0;

    bool Continue(size_t index) const { return index != stopAt; }
    bool Wants(size_t index) const { return ((wants >> (index % 32)) & 1) != 0; }
};

struct ModelOutcome {
    std::vector<HandlerCall> calls;
    bool ok = true;          // false: the handler asked to end, or a type that breaks the protocol
    bool inMessage = false;  // the bytes end inside a message (only meaningful while ok)
};

inline uint32_t ModelBig16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

inline uint32_t ModelBig32(const uint8_t* p)
{
    return (ModelBig16(p) << 16) | ModelBig16(p + 2);
}

// An encoding list's pieces: what the handler gets at most at once.
const uint32_t ModelEncodingChunk = 64;

inline ModelOutcome ModelClientMessages(const uint8_t* p, size_t n, uint32_t textLimit,
                                        const HandlerAnswers& answers)
{
    ModelOutcome out;
    // Records a call; false when the handler's answer ends the connection.
    auto call = [&](HandlerCall::Kind kind, std::vector<int64_t> values,
                    std::vector<uint8_t> text = {}) {
        out.calls.push_back(HandlerCall{kind, std::move(values), std::move(text)});
        if (!answers.Continue(out.calls.size() - 1)) {
            out.ok = false;
        }
        return out.ok;
    };
    size_t at = 0;
    while (at < n) {
        const uint8_t type = p[at];
        size_t body;
        switch (type) {
        case 0: body = 19; break;
        case 2: body = 3; break;
        case 3: body = 9; break;
        case 4: body = 7; break;
        case 5: body = 5; break;
        case 6: body = 7; break;
        case 12: body = 7; break;
        case 150: body = 9; break;
        case 248: body = 8; break;
        case 251: body = 7; break;
        default:
            // FixColourMapEntries (1) and every type the server does not know end it.
            out.ok = false;
            return out;
        }
        if (n - at - 1 < body) {
            out.inMessage = true;
            return out;
        }
        const uint8_t* b = p + at + 1;
        at += 1 + body;
        switch (type) {
        case 0: {
            const uint8_t* f = b + 3;
            if (!call(HandlerCall::SetPixelFormat,
                      {f[0], f[1], f[2] != 0, f[3] != 0, ModelBig16(f + 4), ModelBig16(f + 6),
                       ModelBig16(f + 8), f[10], f[11], f[12]})) {
                return out;
            }
            break;
        }
        case 2: {
            const uint32_t count = ModelBig16(b + 1);
            if (count == 0) {
                if (!call(HandlerCall::Encodings, {0, 1, 1})) {
                    return out;
                }
                break;
            }
            const size_t whole = (n - at) / 4;
            const uint32_t present = whole < count ? static_cast<uint32_t>(whole) : count;
            // A piece goes to the handler once it is full or the list is complete.
            for (uint32_t first = 0; first < count; first += ModelEncodingChunk) {
                const uint32_t size =
                    count - first < ModelEncodingChunk ? count - first : ModelEncodingChunk;
                if (first + size > present) {
                    break;
                }
                std::vector<int64_t> values{size, first == 0, first + size == count};
                for (uint32_t i = 0; i < size; ++i) {
                    values.push_back(static_cast<int32_t>(ModelBig32(p + at + 4 * (first + i))));
                }
                if (!call(HandlerCall::Encodings, values)) {
                    return out;
                }
            }
            if (present < count) {
                out.inMessage = true;
                return out;
            }
            at += 4 * static_cast<size_t>(count);
            break;
        }
        case 3:
            if (!call(HandlerCall::UpdateRequest, {b[0] != 0, ModelBig16(b + 1), ModelBig16(b + 3),
                                                   ModelBig16(b + 5), ModelBig16(b + 7)})) {
                return out;
            }
            break;
        case 4:
            if (!call(HandlerCall::KeyEvent, {b[0] != 0, ModelBig32(b + 3)})) {
                return out;
            }
            break;
        case 5:
            if (!call(HandlerCall::PointerEvent, {b[0], ModelBig16(b + 1), ModelBig16(b + 3)})) {
                return out;
            }
            break;
        case 12:
            if (!call(HandlerCall::SetIdleLimit, {b[0] != 0, ModelBig32(b + 3)})) {
                return out;
            }
            break;
        case 150:
            if (!call(HandlerCall::ContinuousUpdates,
                      {b[0] != 0, ModelBig16(b + 1), ModelBig16(b + 3), ModelBig16(b + 5),
                       ModelBig16(b + 7)})) {
                return out;
            }
            break;
        case 248: {
            const uint32_t length = b[7];
            // A payload over 64 bytes breaks the protocol.
            if (length > 64) {
                out.ok = false;
                return out;
            }
            if (n - at < length) {
                out.inMessage = true;
                return out;
            }
            if (!call(HandlerCall::Fence, {ModelBig32(b + 3), length},
                      std::vector<uint8_t>(p + at, p + at + length))) {
                return out;
            }
            at += length;
            break;
        }
        case 251: {
            // Screen records are read past, however many.
            const size_t records = 16 * static_cast<size_t>(b[5]);
            if (!call(HandlerCall::SetDesktopSize, {ModelBig16(b + 1), ModelBig16(b + 3), b[5]})) {
                return out;
            }
            if (n - at < records) {
                out.inMessage = true;
                return out;
            }
            at += records;
            break;
        }
        case 6: {
            const uint32_t length = ModelBig32(b + 3);
            bool keep = false;
            if (length > textLimit) {
                if (!call(HandlerCall::CutTextSkipped, {length, 1})) {
                    return out;
                }
            } else {
                // Only asked about a text it could be given; the answer is no call of its own
                // that could end the connection.
                out.calls.push_back(HandlerCall{HandlerCall::WantsCutText, {}, {}});
                keep = answers.Wants(out.calls.size() - 1);
            }
            if (n - at < length) {
                out.inMessage = true;
                return out;
            }
            if (keep && !call(HandlerCall::CutText, {length},
                              std::vector<uint8_t>(p + at, p + at + length))) {
                return out;
            }
            at += length;
            break;
        }
        }
    }
    return out;
}

}  // namespace fuzzsupport

#endif
