// The protocol engine without a socket: bytes in, messages out.
//
// Part A: ServerHandshake over an in-memory stream that records what is sent (and fails sends
// past a byte budget the input gives), with the stored password an input picks and, when the
// input asks, a guessing throttle that has seen the input's earlier failures. The viewer's
// bytes are fed twice: once in the pieces each step asks for with the clock standing still,
// once in the input's pieces with the clock moving on by the input's steps, checking the
// deadlines before each piece as the pending table does, and sometimes a piece larger than
// the step asked for. A model of the handshake goes along with each run and is compared after
// every call: what must be sent at each step, what each step needs, when it expires, and how
// it ends; where a throttle judges, the model asks a twin throttle with the same past. Both runs must end the same way unless
// the second one timed out or was overfed, or the throttle judged them differently.
//
// Part B: ClientMessageParser fed the same bytes at once, in the input's pieces, and one byte
// at a time, with a handler that records its calls and answers as the input says (ending the
// connection at one call, wanting or refusing each cut text). All three recordings must equal
// the model's (ClientMessageModel.h), and so must the result and whether a message is left
// open.
//
// Input, first byte even (Part A): flags (1: standard version text, 2: answer the challenge
// right, 4: a throttle), stored value, send budget (64 and more: none), clock start (4 bytes),
// with a throttle its past (failures from the viewer's address: their count in the low three
// bits, the seconds between them above, the last one at the clock start), piece count,
// that many (length, clock step) pairs (length 255: more than the step wants), then the
// viewer's bytes; with the right-answer flag bytes 12 to 27 become the answer once the
// challenge is out.
// First byte odd (Part B): cut-text limit, the call that ends (128 and more: none), the
// WantsCutText answers (4 bytes), piece count, that many piece lengths, then the messages.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "ClientMessageModel.h"
#include "FuzzSupport.h"
#include "StoredPasswords.h"
#include "auth/AuthThrottle.h"
#include "net/ByteStream.h"
#include "rfb/ClientMessageParser.h"
#include "rfb/CutText.h"
#include "rfb/ServerHandshake.h"
#include "support/ReferenceDes.h"

using namespace fuzzsupport;

namespace {

StoredPasswords* TheStore()
{
    static StoredPasswords* store = new StoredPasswords();
    return store;
}

// ---------------------------------------------------------------------------------------------
// Part A

// The throttles' clock: the made-up one, set before every call that may judge.
uint32_t throttleNow = 0;

uint32 ThrottleClock()
{
    return throttleNow;
}

const char* const ViewerAddress = "127.0.0.1";

// Records every byte sent; once a send would take the total past the budget, that send and
// every later one fail, as on a stream that broke.
class RecordingStream : public ByteStream {
public:
    explicit RecordingStream(int64_t budget) : budget(budget) {}

    SocketHandle Handle() const override { return SocketNone; }
    int32 Receive(uint8*, int32) override
    {
        ++receives;
        return -1;
    }
    bool SendAll(const void* data, int32 length) override
    {
        FUZZ_CHECK(length >= 0, "send of %d bytes", length);
        if (broken || (budget >= 0 && static_cast<int64_t>(sent.size()) + length > budget)) {
            broken = true;
            return false;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), bytes, bytes + length);
        return true;
    }
    void SetSendStallLimitMs(uint32) override {}
    bool QueuedBytes(uint32*) const override { return false; }
    uint32 BytesSent() const override { return static_cast<uint32>(sent.size()); }
    void Shutdown() override { broken = true; }
    int32 LastError() const override { return broken ? SendFailed : NoError; }
    AddressText PeerAddressText() const override
    {
        AddressText text;
        std::wcscpy(text.text, L"127.0.0.1");
        return text;
    }

    std::vector<uint8_t> sent;
    int receives = 0;

private:
    int64_t budget;
    bool broken = false;
};

// What the handshake must do, step by step, written from the protocol: the greeting, then
// the viewer's 12-byte version; a security type of 1 and the 1-byte ClientInit without a
// password; with one, the type 2, a 16-byte challenge, the 16-byte answer, the result (0 or
// 1, the connection closed after 1), then ClientInit. Each step's deadline counts from when
// it began: 5 s, 60 s for the answer.
class HandshakeModel {
public:
    enum Step { NotStarted, Version, Response, ClientInit, Complete, Failed };

    // twin (may be null): a throttle in the state the product's started from, asked what the
    // product's must say.
    HandshakeModel(bool rfbProtocol, bool refused, const std::string& password, int64_t budget,
                   AuthThrottle* twin)
        : rfbProtocol(rfbProtocol), refused(refused), password(password), budget(budget),
          twin(twin)
    {
    }

    void Start(uint32_t now)
    {
        if (!Send(rfbProtocol ? "RFB 003.003\n" : "VTP 001.001\n", 12)) {
            Fail();
            return;
        }
        Begin(Version, 12, 5000, now);
    }

    // right: the answer to the challenge the product sent, once it has (the model cannot know
    // random bytes).
    void Feed(const uint8_t* bytes, uint32_t length, uint32_t now,
              const std::array<uint8_t, 16>* right)
    {
        if (!Awaiting() || length > need - have) {
            Fail();
            return;
        }
        message.insert(message.end(), bytes, bytes + length);
        have += length;
        if (have < need) {
            return;
        }
        switch (step) {
        case Version: {
            // An address refused at the moment learns nothing, not even the security type.
            if (twin != nullptr) {
                const bool held = twin->IsRefused(ViewerAddress);
                decisions.push_back(held ? -1 : 0);
                if (held) {
                    Fail();
                    return;
                }
            }
            if (refused) {
                Fail();
                return;
            }
            if (password.empty()) {
                const uint8_t none[4] = {0, 0, 0, 1};
                if (!Send(none, 4)) {
                    Fail();
                    return;
                }
                Begin(ClientInit, 1, 5000, now);
                return;
            }
            const uint8_t vnc[4] = {0, 0, 0, 2};
            const bool typeSent = Send(vnc, 4);
            challengeAt = expected.size();
            const uint8_t unknown[16] = {};
            if (!typeSent || !Send(unknown, 16)) {
                Fail();
                return;
            }
            Begin(Response, 16, 60000, now);
            return;
        }
        case Response: {
            FUZZ_CHECK(right != nullptr, "no challenge to answer");
            const bool match = std::memcmp(message.data(), right->data(), 16) == 0;
            // A refused answer fails whether it was right or not.
            AuthThrottle::Verdict verdict = match ? AuthThrottle::Admitted : AuthThrottle::Failed;
            if (twin != nullptr) {
                verdict = twin->Judge(ViewerAddress, match);
                decisions.push_back(static_cast<int>(verdict) + 1);
            }
            const bool admitted = verdict == AuthThrottle::Admitted;
            const uint8_t result[4] = {0, 0, 0, static_cast<uint8_t>(admitted ? 0 : 1)};
            if (!Send(result, 4) || !admitted) {
                Fail();
                return;
            }
            Begin(ClientInit, 1, 5000, now);
            return;
        }
        case ClientInit:
            shared = message[0] != 0;
            step = Complete;
            return;
        default:
            Fail();
            return;
        }
    }

    bool Awaiting() const { return step == Version || step == Response || step == ClientInit; }
    uint32_t Wanted() const { return Awaiting() ? need - have : 0; }
    bool Expired(uint32_t now) const { return Awaiting() && now - since >= limit; }
    uint32_t MsLeft(uint32_t now) const
    {
        return now - since >= limit ? 0 : limit - (now - since);
    }

    Step step = NotStarted;
    bool shared = false;
    // Everything the protocol sends up to here (the challenge as zeros at challengeAt), and
    // how much of it was sent in steps that ended without a failed send: those must all be on
    // the wire, the rest at most up to the budget.
    std::vector<uint8_t> expected;
    size_t settled = 0;
    size_t challengeAt = SIZE_MAX;
    // What the twin throttle said, in order: -1 refused, 0 not, 1 + a verdict.
    std::vector<int> decisions;

private:
    bool Send(const void* data, size_t length)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        expected.insert(expected.end(), bytes, bytes + length);
        if (budget >= 0 && static_cast<int64_t>(expected.size()) > budget) {
            broken = true;
        }
        return !broken;
    }
    void Begin(Step next, uint32_t size, uint32_t limitMs, uint32_t now)
    {
        settled = expected.size();
        step = next;
        need = size;
        have = 0;
        message.clear();
        since = now;
        limit = limitMs;
    }
    void Fail() { step = Failed; }

    bool rfbProtocol;
    bool refused;
    std::string password;
    int64_t budget;
    AuthThrottle* twin;
    bool broken = false;
    uint32_t need = 0;
    uint32_t have = 0;
    std::vector<uint8_t> message;
    uint32_t since = 0;
    uint32_t limit = 0;
};

HandshakeModel::Step StepOf(ServerHandshake::Step step)
{
    switch (step) {
    case ServerHandshake::NotStarted: return HandshakeModel::NotStarted;
    case ServerHandshake::ReadingVersion: return HandshakeModel::Version;
    case ServerHandshake::ReadingResponse: return HandshakeModel::Response;
    case ServerHandshake::ReadingClientInit: return HandshakeModel::ClientInit;
    case ServerHandshake::Complete: return HandshakeModel::Complete;
    case ServerHandshake::Failed: return HandshakeModel::Failed;
    }
    return HandshakeModel::Failed;
}

struct HandshakeInput {
    bool rfbProtocol;
    bool rightAnswer;
    bool throttle;
    uint8_t past;
    size_t store;
    int64_t budget;
    uint32_t clock;
    struct Piece {
        uint8_t length;
        uint8_t step;
    };
    std::vector<Piece> pieces;
    std::vector<uint8_t> viewer;
};

// Clock steps: up to 191 ms one by one, then whole seconds up to 64 s, so that one piece can
// cross any deadline and a few can land next to one.
uint32_t ClockStep(uint8_t code)
{
    return code < 192 ? code : (code - 191u) * 1000u;
}

// How a run ended, for comparing runs.
struct HandshakeRun {
    enum End { Finished, Incomplete, TimedOut, Overfed };
    End end;
    HandshakeModel::Step step;
    bool shared;
    std::vector<uint8_t> sent;
    std::array<uint8_t, 16> challenge{};
    bool challengeSent = false;
    std::vector<int> decisions;
};

// A throttle that has judged past wrong answers from the viewer's address.
std::unique_ptr<AuthThrottle> MakeThrottle(const HandshakeInput& input)
{
    std::unique_ptr<AuthThrottle> throttle(new AuthThrottle(&ThrottleClock, 4));
    const uint32_t failures = input.past & 7;
    const uint32_t apartMs = (input.past >> 3) * 1000u;
    for (uint32_t i = 0; i < failures; ++i) {
        throttleNow = input.clock - (failures - 1 - i) * apartMs;
        throttle->Judge(ViewerAddress, false);
    }
    return throttle;
}

// One run: the viewer's bytes in the given pieces (none: each step's whole need at once, the
// clock standing still), the product and the model side by side.
HandshakeRun RunHandshake(const HandshakeInput& input, bool usePieces)
{
    StoredPasswords* store = TheStore();
    const std::string& password = store->passwords[input.store];
    RecordingStream stream(input.budget);
    std::unique_ptr<AuthThrottle> throttle, twin;
    if (input.throttle) {
        throttle = MakeThrottle(input);
        twin = MakeThrottle(input);
    }
    ServerHandshake handshake(&stream, throttle.get(), input.rfbProtocol);
    HandshakeModel model(input.rfbProtocol, store->refused[input.store], password, input.budget,
                         twin.get());
    std::vector<uint8_t> viewer = input.viewer;
    uint32_t now = input.clock;

    HandshakeRun run{HandshakeRun::Finished, HandshakeModel::NotStarted, false, {}, {}, false};
    // The product's state against the model's, after every call.
    auto compare = [&](const char* after) {
        FUZZ_CHECK(StepOf(handshake.CurrentStep()) == model.step, "after %s: step %d, model %d",
                   after, StepOf(handshake.CurrentStep()), model.step);
        FUZZ_CHECK(handshake.Wanted() == model.Wanted(), "after %s: wants %u, model %u", after,
                   handshake.Wanted(), model.Wanted());
        FUZZ_CHECK((handshake.ReadFailureText() != nullptr) == model.Awaiting(),
                   "after %s: read failure text %s while %s", after,
                   handshake.ReadFailureText() ? "given" : "missing",
                   model.Awaiting() ? "awaiting" : "awaiting nothing");
        const std::vector<uint8_t>& sent = stream.sent;
        FUZZ_CHECK(sent.size() <= model.expected.size() && sent.size() >= model.settled,
                   "after %s: %zu bytes sent, protocol has %zu (%zu settled)", after, sent.size(),
                   model.expected.size(), model.settled);
        FUZZ_CHECK(input.budget < 0 || static_cast<int64_t>(sent.size()) <= input.budget,
                   "after %s: %zu bytes sent past a budget of %lld", after, sent.size(),
                   static_cast<long long>(input.budget));
        for (size_t i = 0; i < sent.size(); ++i) {
            const bool challengeByte = i >= model.challengeAt && i < model.challengeAt + 16;
            FUZZ_CHECK(challengeByte || sent[i] == model.expected[i],
                       "after %s: byte %zu sent is %u, protocol says %u", after, i, sent[i],
                       model.expected[i]);
        }
        FUZZ_CHECK(stream.receives == 0, "the handshake read its stream itself");
    };
    auto challenge = [&]() -> const uint8_t* {
        return model.challengeAt != SIZE_MAX && stream.sent.size() >= model.challengeAt + 16
                   ? stream.sent.data() + model.challengeAt
                   : nullptr;
    };
    // The right answer, worked out once the challenge is out.
    std::array<uint8_t, 16> rightAnswer{};
    bool answerKnown = false;
    auto right = [&]() -> const std::array<uint8_t, 16>* {
        if (!answerKnown && challenge() != nullptr) {
            std::array<uint8_t, 16> sentChallenge;
            std::memcpy(sentChallenge.data(), challenge(), 16);
            rightAnswer = testsupport::ReferenceVncResponse(sentChallenge, password);
            answerKnown = true;
        }
        return answerKnown ? &rightAnswer : nullptr;
    };

    throttleNow = now;
    const bool started = handshake.Start(now);
    model.Start(now);
    compare("Start");
    FUZZ_CHECK(started == (model.step != HandshakeModel::Failed), "Start gave %d", started);

    size_t at = 0;
    size_t piece = 0;
    uint8_t spare[32] = {};
    while (model.Awaiting()) {
        uint32_t length = handshake.Wanted();
        bool overfeed = false;
        if (usePieces && piece < input.pieces.size()) {
            const HandshakeInput::Piece& p = input.pieces[piece++];
            now += ClockStep(p.step);
            overfeed = p.length == 255;
            length = overfeed ? handshake.Wanted() + 1 + p.step % 16 : p.length;
        }
        throttleNow = now;
        const bool expired = handshake.Expired(now);
        FUZZ_CHECK(expired == model.Expired(now), "expired %d at %u ms into the step", expired,
                   now - input.clock);
        FUZZ_CHECK(handshake.MsLeft(now) == model.MsLeft(now), "%u ms left, model %u",
                   handshake.MsLeft(now), model.MsLeft(now));
        if (expired) {
            run.end = HandshakeRun::TimedOut;
            break;
        }
        if (overfeed) {
            const size_t before = stream.sent.size();
            FUZZ_CHECK(!handshake.Feed(spare, length, now), "%u bytes taken where %u were wanted",
                       length, model.Wanted());
            model.Feed(spare, length, now, right());
            compare("a piece beyond what was wanted");
            FUZZ_CHECK(stream.sent.size() == before, "sent after a piece beyond what was wanted");
            run.end = HandshakeRun::Overfed;
            break;
        }
        if (length > handshake.Wanted()) {
            length = handshake.Wanted();
        }
        if (length > viewer.size() - at) {
            length = static_cast<uint32_t>(viewer.size() - at);
        }
        if (length == 0 && at == viewer.size()) {
            // The viewer has nothing more: its close would end the connection here.
            run.end = HandshakeRun::Incomplete;
            break;
        }
        const bool fed = handshake.Feed(viewer.data() + at, length, now);
        model.Feed(viewer.data() + at, length, now, right());
        at += length;
        compare("a piece");
        FUZZ_CHECK(fed == (model.step != HandshakeModel::Failed), "Feed gave %d", fed);
        // The viewer answers the challenge once it has it.
        if (input.rightAnswer && model.step == HandshakeModel::Response && model.Wanted() == 16 &&
            right() != nullptr) {
            if (viewer.size() < at + 16) {
                viewer.resize(at + 16);
            }
            std::memcpy(viewer.data() + at, right()->data(), 16);
        }
    }

    if (run.end == HandshakeRun::Finished) {
        FUZZ_CHECK(model.step == HandshakeModel::Complete || model.step == HandshakeModel::Failed,
                   "ended awaiting");
        FUZZ_CHECK(!handshake.Expired(now), "a finished handshake expires");
        // Nothing more is taken once it has ended.
        const size_t before = stream.sent.size();
        FUZZ_CHECK(!handshake.Feed(spare, 1, now), "a byte taken after the end");
        FUZZ_CHECK(handshake.CurrentStep() == ServerHandshake::Failed &&
                       handshake.Wanted() == 0 && stream.sent.size() == before,
                   "a byte after the end was not refused quietly");
    }
    if (model.step == HandshakeModel::Complete) {
        FUZZ_CHECK(handshake.SharedFlag() == model.shared, "shared flag %d, model %d",
                   handshake.SharedFlag(), model.shared);
    }
    run.step = model.step;
    run.shared = model.shared;
    run.decisions = model.decisions;
    run.sent = stream.sent;
    if (challenge() != nullptr) {
        std::memcpy(run.challenge.data(), challenge(), 16);
        run.challengeSent = true;
        std::memset(run.sent.data() + model.challengeAt, 0, 16);
    }
    return run;
}

void RunPartA(InputReader* in)
{
    StoredPasswords* store = TheStore();
    HandshakeInput input;
    const uint8_t flags = in->U8();
    input.rfbProtocol = flags & 1;
    input.rightAnswer = flags & 2;
    input.throttle = flags & 4;
    input.store = in->Below(StoredValueCount);
    const uint8_t budget = in->U8();
    input.budget = budget < 64 ? budget : -1;
    input.clock = in->U32();
    input.past = input.throttle ? in->U8() : 0;
    const uint8_t pieces = in->U8();
    for (uint8_t i = 0; i < pieces && !in->AtEnd(); ++i) {
        const uint8_t length = in->U8();
        input.pieces.push_back({length, in->U8()});
    }
    input.viewer = in->Bytes(in->Remaining());

    static size_t current = SIZE_MAX;
    if (current != input.store) {
        testsupport::SetEnvironment("VTS_HOME", store->homes[input.store]);
        current = input.store;
    }

    const HandshakeRun whole = RunHandshake(input, false);
    FUZZ_CHECK(whole.end == HandshakeRun::Finished || whole.end == HandshakeRun::Incomplete,
               "a run without pieces ended %d", whole.end);
    const HandshakeRun split = RunHandshake(input, true);
    // The clock moves on in pieces, so a refusal may have run out by then.
    if ((split.end == HandshakeRun::Finished || split.end == HandshakeRun::Incomplete) &&
        split.decisions == whole.decisions) {
        FUZZ_CHECK(split.end == whole.end && split.step == whole.step &&
                       split.shared == whole.shared,
                   "in pieces the handshake ended %d at %d (shared %d), at once %d at %d (%d)",
                   split.end, split.step, split.shared, whole.end, whole.step, whole.shared);
        FUZZ_CHECK(split.sent == whole.sent, "in pieces %zu bytes were sent, at once %zu",
                   split.sent.size(), whole.sent.size());
    }
    if (whole.challengeSent && split.challengeSent) {
        FUZZ_CHECK(whole.challenge != split.challenge, "the same challenge twice");
    }
}

// ---------------------------------------------------------------------------------------------
// Part B

class RecordingHandler : public ClientMessageHandler {
public:
    explicit RecordingHandler(const HandlerAnswers& answers) : answers(answers) {}

    bool OnSetPixelFormat(const PixelFormat& f) override
    {
        return Record(HandlerCall::SetPixelFormat,
                      {f.bitsPerPixel, f.depth, f.bigEndian, f.trueColour, f.redMax, f.greenMax,
                       f.blueMax, f.redShift, f.greenShift, f.blueShift});
    }
    bool OnEncodings(const int32* encodings, uint32 count, bool first, bool last) override
    {
        FUZZ_CHECK(count <= ParserEncodingChunk, "%u encodings in one piece", count);
        std::vector<int64_t> values{count, first, last};
        values.insert(values.end(), encodings, encodings + count);
        return Record(HandlerCall::Encodings, values);
    }
    bool OnUpdateRequest(bool incremental, int32 x, int32 y, int32 width, int32 height) override
    {
        return Record(HandlerCall::UpdateRequest, {incremental, x, y, width, height});
    }
    bool OnKeyEvent(bool down, uint32 key) override
    {
        return Record(HandlerCall::KeyEvent, {down, key});
    }
    bool OnPointerEvent(uint8 buttons, int32 x, int32 y) override
    {
        return Record(HandlerCall::PointerEvent, {buttons, x, y});
    }
    bool OnCutText(const uint8* text, uint32 length) override
    {
        return Record(HandlerCall::CutText, {length}, std::vector<uint8_t>(text, text + length));
    }
    bool OnCutTextSkipped(uint32 length, bool tooLong) override
    {
        return Record(HandlerCall::CutTextSkipped, {length, tooLong});
    }
    bool WantsCutText() override
    {
        calls.push_back(HandlerCall{HandlerCall::WantsCutText, {}, {}});
        return answers.Wants(calls.size() - 1);
    }
    bool OnSetIdleLimit(bool enable, uint32 seconds) override
    {
        return Record(HandlerCall::SetIdleLimit, {enable, seconds});
    }
    bool OnEnableContinuousUpdates(bool enable, int32 x, int32 y, int32 width,
                                   int32 height) override
    {
        return Record(HandlerCall::ContinuousUpdates, {enable, x, y, width, height});
    }
    bool OnFence(uint32 flags, const uint8* payload, uint32 length) override
    {
        return Record(HandlerCall::Fence, {flags, length},
                      std::vector<uint8_t>(payload, payload + length));
    }
    bool OnSetDesktopSize(int32 width, int32 height, uint32 screens) override
    {
        return Record(HandlerCall::SetDesktopSize, {width, height, screens});
    }

    std::vector<HandlerCall> calls;

private:
    bool Record(HandlerCall::Kind kind, std::vector<int64_t> values,
                std::vector<uint8_t> text = {})
    {
        FUZZ_CHECK(!ended, "a call after the handler asked to end");
        calls.push_back(HandlerCall{kind, std::move(values), std::move(text)});
        ended = !answers.Continue(calls.size() - 1);
        return !ended;
    }

    HandlerAnswers answers;
    bool ended = false;
};

const uint32_t TextLimits[] = {0, 1, 5, 64, 4096, MaxCutTextLength};

void CheckParse(const char* how, const std::vector<uint32_t>& pieces,
                const std::vector<uint8_t>& bytes, uint32_t textLimit,
                const HandlerAnswers& answers, const ModelOutcome& model)
{
    ClientMessageParser parser(textLimit);
    RecordingHandler handler(answers);
    bool ok = true;
    size_t at = 0;
    for (size_t i = 0; ok && at < bytes.size(); ++i) {
        uint32_t length = i < pieces.size() ? pieces[i] : static_cast<uint32_t>(bytes.size() - at);
        if (length > bytes.size() - at) {
            length = static_cast<uint32_t>(bytes.size() - at);
        }
        ok = parser.Feed(bytes.data() + at, length, &handler);
        at += length;
    }
    const size_t common = std::min(handler.calls.size(), model.calls.size());
    for (size_t i = 0; i < common; ++i) {
        FUZZ_CHECK(handler.calls[i] == model.calls[i], "%s: call %zu is %s, model %s", how, i,
                   handler.calls[i].Describe().c_str(), model.calls[i].Describe().c_str());
    }
    FUZZ_CHECK(handler.calls.size() == model.calls.size(), "%s: %zu calls, model %zu%s%s", how,
               handler.calls.size(), model.calls.size(),
               handler.calls.size() > common ? "; next " : "; missing ",
               (handler.calls.size() > common ? handler.calls[common] : model.calls[common])
                   .Describe()
                   .c_str());
    FUZZ_CHECK(ok == model.ok, "%s: the parser %s, the model %s", how,
               ok ? "went on" : "ended", model.ok ? "goes on" : "ends");
    if (ok) {
        FUZZ_CHECK(parser.InMessage() == model.inMessage, "%s: in a message %d, model %d", how,
                   parser.InMessage(), model.inMessage);
    }
}

void RunPartB(InputReader* in)
{
    const uint32_t textLimit = TextLimits[in->Below(sizeof TextLimits / sizeof TextLimits[0])];
    HandlerAnswers answers;
    const uint8_t stop = in->U8();
    answers.stopAt = stop < 128 ? stop : HandlerAnswers::Never;
    answers.wants = in->U32();
    const uint8_t count = in->U8();
    std::vector<uint32_t> pieces;
    for (uint8_t i = 0; i < count && !in->AtEnd(); ++i) {
        pieces.push_back(in->U8());
    }
    const std::vector<uint8_t> bytes = in->Bytes(in->Remaining());
    const ModelOutcome model = ModelClientMessages(bytes.data(), bytes.size(), textLimit, answers);

    CheckParse("at once", {}, bytes, textLimit, answers, model);
    CheckParse("in pieces", pieces, bytes, textLimit, answers, model);
    CheckParse("byte by byte", std::vector<uint32_t>(bytes.size(), 1), bytes, textLimit, answers,
               model);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    TheStore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputReader in(data, size);
    if ((in.U8() & 1) == 0) {
        RunPartA(&in);
    } else {
        RunPartB(&in);
    }
    return 0;
}
