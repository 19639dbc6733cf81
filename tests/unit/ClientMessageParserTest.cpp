// The viewer's messages parsed from whatever bytes have arrived: however a stream is split,
// the handler sees the same calls; what breaks the protocol, or a handler that says stop,
// ends the parse.
#include "rfb/ClientMessageParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Cut texts up to this are kept whole.
const uint32 TextLimit = 100;

std::string Hex(const uint8* data, uint32 length)
{
    std::string out;
    char two[3];
    for (uint32 i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

// One line per handler call, in a form the expected calls are written in.
namespace call {

std::string PixelFormat(int bpp, int depth, int bigEndian, int trueColour, int redMax,
                        int greenMax, int blueMax, int redShift, int greenShift, int blueShift)
{
    return "PixelFormat " + std::to_string(bpp) + " " + std::to_string(depth) + " " +
           std::to_string(bigEndian) + " " + std::to_string(trueColour) + " " +
           std::to_string(redMax) + "," + std::to_string(greenMax) + "," +
           std::to_string(blueMax) + " " + std::to_string(redShift) + "," +
           std::to_string(greenShift) + "," + std::to_string(blueShift);
}

std::string Encodings(const std::vector<int32_t>& values, bool first, bool last)
{
    std::string out = std::string("Encodings") + (first ? " first" : "") + (last ? " last" : "") +
                      " [";
    for (size_t i = 0; i < values.size(); ++i) {
        out += (i > 0 ? "," : "") + std::to_string(values[i]);
    }
    return out + "]";
}

std::string Update(bool incremental, int x, int y, int w, int h)
{
    return std::string("Update ") + (incremental ? "incremental " : "full ") + std::to_string(x) +
           "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

std::string Key(bool down, uint32_t key)
{
    return std::string("Key ") + (down ? "down " : "up ") + std::to_string(key);
}

std::string Pointer(int buttons, int x, int y)
{
    return "Pointer " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y);
}

std::string CutText(const Bytes& text)
{
    return "CutText " + std::to_string(text.size()) + " " +
           Hex(text.data(), static_cast<uint32>(text.size()));
}

std::string CutTextSkipped(uint32_t length, bool tooLong)
{
    return "CutTextSkipped " + std::to_string(length) + (tooLong ? " too long" : "");
}

std::string IdleLimit(bool enable, uint32_t seconds)
{
    return std::string("IdleLimit ") + (enable ? "on " : "off ") + std::to_string(seconds);
}

std::string Continuous(bool enable, int x, int y, int w, int h)
{
    return std::string("Continuous ") + (enable ? "on " : "off ") + std::to_string(x) + "," +
           std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}

std::string Fence(uint32_t flags, const Bytes& payload)
{
    return "Fence " + std::to_string(flags) + " " +
           Hex(payload.data(), static_cast<uint32>(payload.size()));
}

std::string DesktopSize(int w, int h, int screens)
{
    return "SetDesktopSize " + std::to_string(w) + "x" + std::to_string(h) + " " +
           std::to_string(screens);
}

}  // namespace call

class Recorder : public ClientMessageHandler {
public:
    bool OnSetPixelFormat(const PixelFormat& f) override
    {
        return Record(call::PixelFormat(f.bitsPerPixel, f.depth, f.bigEndian, f.trueColour,
                                        f.redMax, f.greenMax, f.blueMax, f.redShift,
                                        f.greenShift, f.blueShift));
    }
    bool OnEncodings(const int32* encodings, uint32 count, bool first, bool last) override
    {
        EXPECT_LE(count, ParserEncodingChunk);
        return Record(call::Encodings(std::vector<int32_t>(encodings, encodings + count), first,
                                      last));
    }
    bool OnUpdateRequest(bool incremental, int32 x, int32 y, int32 w, int32 h) override
    {
        return Record(call::Update(incremental, x, y, w, h));
    }
    bool OnKeyEvent(bool down, uint32 key) override { return Record(call::Key(down, key)); }
    bool OnPointerEvent(uint8 buttons, int32 x, int32 y) override
    {
        return Record(call::Pointer(buttons, x, y));
    }
    bool OnCutText(const uint8* text, uint32 length) override
    {
        return Record(call::CutText(Bytes(text, text + length)));
    }
    bool OnCutTextSkipped(uint32 length, bool tooLong) override
    {
        return Record(call::CutTextSkipped(length, tooLong));
    }
    bool WantsCutText() override { return wantsCutText; }
    bool OnSetIdleLimit(bool enable, uint32 seconds) override
    {
        return Record(call::IdleLimit(enable, seconds));
    }
    bool OnEnableContinuousUpdates(bool enable, int32 x, int32 y, int32 w, int32 h) override
    {
        return Record(call::Continuous(enable, x, y, w, h));
    }
    bool OnFence(uint32 flags, const uint8* payload, uint32 length) override
    {
        EXPECT_LE(length, static_cast<uint32>(RfbFenceMaxPayload));
        return Record(call::Fence(flags, Bytes(payload, payload + length)));
    }
    bool OnSetDesktopSize(int32 width, int32 height, uint32 screens) override
    {
        return Record(call::DesktopSize(width, height, static_cast<int>(screens)));
    }

    std::vector<std::string> calls;
    bool wantsCutText = true;
    // The call (counted from 0) that answers false; -1: none.
    int stopAt = -1;

private:
    bool Record(const std::string& line)
    {
        calls.push_back(line);
        return static_cast<int>(calls.size()) - 1 != stopAt;
    }
};

// Client messages on the wire.
void Put16(Bytes* out, uint32_t value)
{
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

void Put32(Bytes* out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// Padding bytes are filled with a value a parser must not read as anything.
const uint8_t Pad = 0xA5;

Bytes SetPixelFormat(int bpp, int depth, int bigEndian, int trueColour, int redMax, int greenMax,
                     int blueMax, int redShift, int greenShift, int blueShift)
{
    Bytes out = {RfbSetPixelFormat, Pad, Pad, Pad};
    out.push_back(static_cast<uint8_t>(bpp));
    out.push_back(static_cast<uint8_t>(depth));
    out.push_back(static_cast<uint8_t>(bigEndian));
    out.push_back(static_cast<uint8_t>(trueColour));
    Put16(&out, redMax);
    Put16(&out, greenMax);
    Put16(&out, blueMax);
    out.push_back(static_cast<uint8_t>(redShift));
    out.push_back(static_cast<uint8_t>(greenShift));
    out.push_back(static_cast<uint8_t>(blueShift));
    out.insert(out.end(), {Pad, Pad, Pad});
    return out;
}

Bytes SetEncodings(const std::vector<int32_t>& encodings)
{
    Bytes out = {RfbSetEncodings, Pad};
    Put16(&out, static_cast<uint32_t>(encodings.size()));
    for (int32_t e : encodings) {
        Put32(&out, static_cast<uint32_t>(e));
    }
    return out;
}

Bytes UpdateRequest(uint8_t incremental, int x, int y, int w, int h)
{
    Bytes out = {RfbFramebufferUpdateRequest, incremental};
    Put16(&out, x);
    Put16(&out, y);
    Put16(&out, w);
    Put16(&out, h);
    return out;
}

Bytes KeyEvent(uint8_t down, uint32_t key)
{
    Bytes out = {RfbKeyEvent, down, Pad, Pad};
    Put32(&out, key);
    return out;
}

Bytes PointerEvent(uint8_t buttons, int x, int y)
{
    Bytes out = {RfbPointerEvent, buttons};
    Put16(&out, x);
    Put16(&out, y);
    return out;
}

Bytes CutTextHead(uint32_t length)
{
    Bytes out = {RfbClientCutText, Pad, Pad, Pad};
    Put32(&out, length);
    return out;
}

Bytes ClientCutText(const Bytes& text)
{
    Bytes out = CutTextHead(static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

Bytes SetIdleLimit(uint8_t enable, uint32_t seconds)
{
    Bytes out = {RfbSetIdleLimit, enable, Pad, Pad};
    Put32(&out, seconds);
    return out;
}

// Screen records hold bytes that would be message types if they were read as such.
Bytes SetDesktopSize(int w, int h, int screens)
{
    Bytes out = {RfbSetDesktopSize, Pad};
    Put16(&out, w);
    Put16(&out, h);
    out.push_back(static_cast<uint8_t>(screens));
    out.push_back(Pad);
    for (int i = 0; i < screens * RfbScreenRecordSize; ++i) {
        out.push_back(static_cast<uint8_t>(i % 2 == 0 ? RfbFixColourMapEntries : 0xFF));
    }
    return out;
}

Bytes EnableContinuousUpdates(uint8_t enable, int x, int y, int w, int h)
{
    Bytes out = {RfbEnableContinuousUpdates, enable};
    Put16(&out, x);
    Put16(&out, y);
    Put16(&out, w);
    Put16(&out, h);
    return out;
}

Bytes FenceHead(uint32_t flags, uint8_t length)
{
    Bytes out = {RfbClientFence, Pad, Pad, Pad};
    Put32(&out, flags);
    out.push_back(length);
    return out;
}

Bytes FenceHeadWithoutLength(uint32_t flags)
{
    Bytes out = FenceHead(flags, 0);
    out.pop_back();
    return out;
}

Bytes ClientFence(uint32_t flags, const Bytes& payload)
{
    Bytes out = FenceHead(flags, static_cast<uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Text of any bytes, zeros and high bytes included.
Bytes Text(size_t length)
{
    Bytes text(length);
    for (size_t i = 0; i < length; ++i) {
        text[i] = static_cast<uint8_t>(i * 37 + (i % 3 == 0 ? 0 : 200));
    }
    return text;
}

// Encodings with negative values, the extremes and the known ones among them.
std::vector<int32_t> EncodingList(size_t count)
{
    std::vector<int32_t> list;
    for (size_t i = 0; i < count; ++i) {
        const int32_t n = static_cast<int32_t>(i);
        switch (i % 5) {
        case 0: list.push_back(n); break;
        case 1: list.push_back(-223 - n); break;
        case 2: list.push_back(n % 2 ? 16 : 5); break;
        case 3: list.push_back(i % 2 ? INT32_MIN : INT32_MAX); break;
        default: list.push_back(0x01020304 + n); break;
        }
    }
    return list;
}

// The calls a SetEncodings of list makes: pieces of ParserEncodingChunk.
std::vector<std::string> EncodingCalls(const std::vector<int32_t>& list)
{
    if (list.empty()) {
        return {call::Encodings({}, true, true)};
    }
    std::vector<std::string> calls;
    for (size_t at = 0; at < list.size(); at += ParserEncodingChunk) {
        const size_t end = std::min(list.size(), at + ParserEncodingChunk);
        calls.push_back(call::Encodings(std::vector<int32_t>(list.begin() + at, list.begin() + end),
                                        at == 0, end == list.size()));
    }
    return calls;
}

struct StreamCase {
    std::string name;
    std::vector<Bytes> messages;
    std::vector<std::string> calls;
    bool wantsCutText = true;
};

// Failures name the case, not its bytes.
void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

StreamCase Encodings(size_t count)
{
    const std::vector<int32_t> list = EncodingList(count);
    return {"SetEncodings" + std::to_string(count), {SetEncodings(list)}, EncodingCalls(list)};
}

std::vector<StreamCase> StreamCases()
{
    std::vector<StreamCase> cases = {
        {"SetPixelFormat",
         {SetPixelFormat(16, 16, 1, 1, 31, 63, 31, 11, 5, 0),
          SetPixelFormat(8, 8, 0, 0, 0, 0, 0, 0, 0, 0),
          // The flags are read as set or not.
          SetPixelFormat(32, 24, 0x80, 0xFF, 65535, 255, 1023, 16, 8, 0)},
         {call::PixelFormat(16, 16, 1, 1, 31, 63, 31, 11, 5, 0),
          call::PixelFormat(8, 8, 0, 0, 0, 0, 0, 0, 0, 0),
          call::PixelFormat(32, 24, 1, 1, 65535, 255, 1023, 16, 8, 0)}},
        Encodings(0),
        Encodings(1),
        Encodings(64),
        Encodings(65),
        Encodings(200),
        {"UpdateRequests",
         {UpdateRequest(0, 0, 0, 320, 200), UpdateRequest(1, 10, 20, 30, 40),
          UpdateRequest(7, 65535, 65535, 65535, 65535)},
         {call::Update(false, 0, 0, 320, 200), call::Update(true, 10, 20, 30, 40),
          call::Update(true, 65535, 65535, 65535, 65535)}},
        {"KeyEvents",
         {KeyEvent(1, 'a'), KeyEvent(0, 'a'), KeyEvent(2, 0xFFE1), KeyEvent(0, 0xFFFFFFFF)},
         {call::Key(true, 'a'), call::Key(false, 'a'), call::Key(true, 0xFFE1),
          call::Key(false, 0xFFFFFFFF)}},
        {"PointerEvents",
         {PointerEvent(0, 0, 0), PointerEvent(5, 799, 599), PointerEvent(0xFF, 65535, 65535)},
         {call::Pointer(0, 0, 0), call::Pointer(5, 799, 599), call::Pointer(255, 65535, 65535)}},
        {"CutTextEmpty", {ClientCutText({}), KeyEvent(1, 'x')},
         {call::CutText({}), call::Key(true, 'x')}},
        {"CutTextTen", {ClientCutText(Text(10)), KeyEvent(1, 'x')},
         {call::CutText(Text(10)), call::Key(true, 'x')}},
        {"CutTextAtTheLimit", {ClientCutText(Text(TextLimit)), KeyEvent(1, 'x')},
         {call::CutText(Text(TextLimit)), call::Key(true, 'x')}},
        // Reported when its head is in, then read through: the next message is understood.
        {"CutTextOverTheLimit", {ClientCutText(Text(TextLimit + 1)), KeyEvent(1, 'x')},
         {call::CutTextSkipped(TextLimit + 1, true), call::Key(true, 'x')}},
        {"CutTextFarOverTheLimit", {ClientCutText(Text(5000)), KeyEvent(1, 'x')},
         {call::CutTextSkipped(5000, true), call::Key(true, 'x')}},
        {"CutTextUnwanted",
         {ClientCutText(Text(10)), ClientCutText({}), ClientCutText(Text(TextLimit)),
          KeyEvent(1, 'x')},
         {call::Key(true, 'x')},
         false},
        {"CutTextUnwantedOverTheLimit", {ClientCutText(Text(TextLimit + 1)), KeyEvent(1, 'x')},
         {call::CutTextSkipped(TextLimit + 1, true), call::Key(true, 'x')},
         false},
        {"SetIdleLimit",
         {SetIdleLimit(1, 3600), SetIdleLimit(0, 1), SetIdleLimit(9, 0xFFFFFFFF),
          SetIdleLimit(1, 0)},
         {call::IdleLimit(true, 3600), call::IdleLimit(false, 1),
          call::IdleLimit(true, 0xFFFFFFFF), call::IdleLimit(true, 0)}},
        {"EnableContinuousUpdates",
         {EnableContinuousUpdates(1, 0, 0, 800, 480), EnableContinuousUpdates(0, 1, 2, 3, 4),
          EnableContinuousUpdates(0x80, 65535, 65535, 65535, 65535)},
         {call::Continuous(true, 0, 0, 800, 480), call::Continuous(false, 1, 2, 3, 4),
          call::Continuous(true, 65535, 65535, 65535, 65535)}},
        // The payload's bytes are never taken for a type: the next message is understood.
        {"Fences",
         {ClientFence(0x80000007u, {}), ClientFence(0, Text(1)),
          ClientFence(0xFFFFFFFFu, Text(RfbFenceMaxPayload)), KeyEvent(1, 'x')},
         {call::Fence(0x80000007u, {}), call::Fence(0, Text(1)),
          call::Fence(0xFFFFFFFFu, Text(RfbFenceMaxPayload)), call::Key(true, 'x')}},
        // Told when its head is in; every screen record is read past, up to 255 of them.
        {"SetDesktopSize",
         {SetDesktopSize(1024, 768, 0), SetDesktopSize(640, 480, 1),
          SetDesktopSize(65535, 1, 255), KeyEvent(1, 'x')},
         {call::DesktopSize(1024, 768, 0), call::DesktopSize(640, 480, 1),
          call::DesktopSize(65535, 1, 255), call::Key(true, 'x')}},
    };
    // Everything in one stream, so that every message follows every kind.
    StreamCase all{"Everything", {}, {}};
    for (const StreamCase& c : cases) {
        if (c.wantsCutText) {
            all.messages.insert(all.messages.end(), c.messages.begin(), c.messages.end());
            all.calls = all.calls + c.calls;
        }
    }
    cases.push_back(all);
    return cases;
}

Bytes Joined(const std::vector<Bytes>& messages)
{
    Bytes out;
    for (const Bytes& m : messages) {
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

// The piece sizes one way of splitting a stream of size bytes gives.
std::vector<size_t> Pieces(size_t size, const std::string& how, uint32_t seed)
{
    std::vector<size_t> pieces;
    std::mt19937 random(seed);
    for (size_t at = 0; at < size;) {
        size_t piece = size - at;
        if (how == "one byte") {
            piece = 1;
        } else if (how == "random") {
            // Mostly small pieces, now and then a long one.
            const size_t most = random() % 4 == 0 ? size - at : std::min<size_t>(size - at, 9);
            piece = std::uniform_int_distribution<size_t>(1, most)(random);
        }
        pieces.push_back(piece);
        at += piece;
    }
    return pieces;
}

class ParserStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ParserStreamTest, SameCallsHoweverTheStreamIsSplit)
{
    const StreamCase& c = GetParam();
    const Bytes stream = Joined(c.messages);
    const std::vector<std::pair<std::string, uint32_t>> splits = {
        {"whole", 0}, {"one byte", 0}, {"random", 1}, {"random", 2}, {"random", 3},
        {"random", 4}, {"random", 5}};
    for (const auto& split : splits) {
        SCOPED_TRACE(split.first + " " + std::to_string(split.second));
        ClientMessageParser parser(TextLimit);
        Recorder recorder;
        recorder.wantsCutText = c.wantsCutText;
        size_t at = 0;
        for (size_t piece : Pieces(stream.size(), split.first, split.second)) {
            ASSERT_TRUE(parser.Feed(&stream[at], static_cast<uint32>(piece), &recorder))
                << "at byte " << at;
            at += piece;
        }
        EXPECT_EQ(recorder.calls, c.calls);
        EXPECT_FALSE(parser.InMessage());
    }
}

TEST_P(ParserStreamTest, InMessageExactlyWhileAMessageIsIncomplete)
{
    const StreamCase& c = GetParam();
    std::set<size_t> ends;
    size_t size = 0;
    for (const Bytes& m : c.messages) {
        size += m.size();
        ends.insert(size);
    }
    const Bytes stream = Joined(c.messages);
    ClientMessageParser parser(TextLimit);
    Recorder recorder;
    recorder.wantsCutText = c.wantsCutText;
    EXPECT_FALSE(parser.InMessage());
    for (size_t i = 0; i < stream.size(); ++i) {
        ASSERT_TRUE(parser.Feed(&stream[i], 1, &recorder));
        ASSERT_EQ(parser.InMessage(), ends.count(i + 1) == 0) << "after byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, ParserStreamTest, ::testing::ValuesIn(StreamCases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             return info.param.name;
                         });

struct BrokenCase {
    const char* name;
    Bytes before;   // whole messages that are handled first
    Bytes bad;      // from the byte that breaks the protocol on
    std::vector<std::string> calls;
};

void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class ParserBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

// The type byte alone decides: the parse fails there, without waiting for more, and nothing
// after it is handled.
TEST_P(ParserBrokenTest, FailsAtTheTypeByte)
{
    const BrokenCase& c = GetParam();
    Bytes stream = c.before;
    stream.insert(stream.end(), c.bad.begin(), c.bad.end());
    const Bytes after = KeyEvent(1, 'z');
    {
        SCOPED_TRACE("whole");
        ClientMessageParser parser(TextLimit);
        Recorder recorder;
        Bytes all = stream;
        all.insert(all.end(), after.begin(), after.end());
        EXPECT_FALSE(parser.Feed(all.data(), static_cast<uint32>(all.size()), &recorder));
        EXPECT_EQ(recorder.calls, c.calls);
    }
    {
        SCOPED_TRACE("one byte");
        ClientMessageParser parser(TextLimit);
        Recorder recorder;
        for (size_t i = 0; i < c.before.size(); ++i) {
            ASSERT_TRUE(parser.Feed(&stream[i], 1, &recorder)) << "at byte " << i;
        }
        EXPECT_FALSE(parser.Feed(&stream[c.before.size()], 1, &recorder));
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Types, ParserBrokenTest,
    ::testing::Values(
        BrokenCase{"FixColourMapEntries", {}, {RfbFixColourMapEntries, 0, 0, 0, 0, 1}, {}},
        BrokenCase{"Type7", {}, {7}, {}},
        BrokenCase{"Type8", {}, {8, 0, 0, 0}, {}},
        BrokenCase{"Type11", {}, {11}, {}},
        BrokenCase{"Type13", {}, {13, 0, 0, 0}, {}},
        BrokenCase{"Type127", {}, {127}, {}},
        BrokenCase{"Type255", {}, {255}, {}},
        BrokenCase{"AfterAKeyEvent", KeyEvent(1, 'a'), {9}, {call::Key(true, 'a')}},
        // A fence's length is bounded: the parse fails at a length over the limit.
        BrokenCase{"FencePayloadOverTheLimit",
                   FenceHeadWithoutLength(RfbFenceRequest),
                   Join({RfbFenceMaxPayload + 1}, Text(RfbFenceMaxPayload + 1)),
                   {}},
        // A text's bytes are never taken for a type: the type after it is.
        BrokenCase{"AfterACutText", ClientCutText(Bytes(10, 4)), {RfbFixColourMapEntries},
                   {call::CutText(Bytes(10, 4))}},
        BrokenCase{"AfterASkippedCutText",
                   Join(ClientCutText(Bytes(TextLimit + 1, 4)), SetEncodings({5})),
                   {200},
                   {call::CutTextSkipped(TextLimit + 1, true), call::Encodings({5}, true, true)}}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// One call of each kind (and each way to end a SetEncodings or a cut text) in a row; the
// handler answers false at one of them.
std::vector<Bytes> StopStream()
{
    return {SetPixelFormat(16, 16, 0, 1, 31, 63, 31, 11, 5, 0),
            SetEncodings({}),
            SetEncodings(EncodingList(65)),
            UpdateRequest(0, 0, 0, 8, 8),
            KeyEvent(1, 'a'),
            PointerEvent(1, 2, 3),
            ClientCutText({}),
            ClientCutText(Text(10)),
            ClientCutText(Text(TextLimit + 1)),
            SetIdleLimit(1, 60),
            KeyEvent(0, 'a')};
}

std::vector<std::string> StopCalls()
{
    return std::vector<std::string>{call::PixelFormat(16, 16, 0, 1, 31, 63, 31, 11, 5, 0),
                                    call::Encodings({}, true, true)} +
           EncodingCalls(EncodingList(65)) +
           std::vector<std::string>{call::Update(false, 0, 0, 8, 8),
                                    call::Key(true, 'a'),
                                    call::Pointer(1, 2, 3),
                                    call::CutText({}),
                                    call::CutText(Text(10)),
                                    call::CutTextSkipped(TextLimit + 1, true),
                                    call::IdleLimit(true, 60),
                                    call::Key(false, 'a')};
}

class ParserStopTest : public ::testing::TestWithParam<int> {};

TEST_P(ParserStopTest, HandlerThatAnswersFalseStopsTheFeed)
{
    const int stopAt = GetParam();
    const Bytes stream = Joined(StopStream());
    std::vector<std::string> expected = StopCalls();
    ASSERT_LT(static_cast<size_t>(stopAt), expected.size());
    expected.resize(stopAt + 1);
    {
        SCOPED_TRACE("whole");
        ClientMessageParser parser(TextLimit);
        Recorder recorder;
        recorder.stopAt = stopAt;
        EXPECT_FALSE(parser.Feed(stream.data(), static_cast<uint32>(stream.size()), &recorder));
        EXPECT_EQ(recorder.calls, expected);
    }
    {
        SCOPED_TRACE("one byte");
        ClientMessageParser parser(TextLimit);
        Recorder recorder;
        recorder.stopAt = stopAt;
        size_t at = 0;
        while (at < stream.size() && parser.Feed(&stream[at], 1, &recorder)) {
            ++at;
        }
        EXPECT_LT(at, stream.size());
        EXPECT_EQ(recorder.calls, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ParserStopTest,
                         ::testing::Range(0, static_cast<int>(StopCalls().size())));

}  // namespace
