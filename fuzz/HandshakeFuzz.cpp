// The handshake through the real admission, over loopback: the pending table serves the server
// end of a loopback connection (no listening port), the input plays the viewer: its version
// text, the response to the challenge when a password is stored (the input's bytes, or the
// right answer), ClientInit and whatever follows, which the admitted connection's message loop
// reads. The viewer sends what the input holds and then closes its sending side, so a
// handshake the input leaves unfinished ends at once on the close rather than on its
// deadline. Everything the server sends until it closes is checked byte by byte against the
// protocol: the greeting, the security type, the challenge, the result, ServerInit, and
// nothing after it unless what followed ClientInit asked for an update.
//
// With the encryption flags the server greets RFB 3.8 and the viewer goes step by step, each
// step's bytes taken from the input (mostly right ones, chosen by a selector byte, else raw):
// version, security type, VeNCrypt version and subtype, the pass-through TLS layer's hello,
// the response, ClientInit. The model checks every byte the server answers with, reasons
// included, and that it closes exactly where the protocol says.
//
// Input: flags, the stored value to use, then the viewer's bytes: 12 of version, 16 of
// response (only for a wrong one), a length byte and 1 to 64 bytes of ClientInit and what
// follows. The stored values live in folders of their own, written once (the store syncs every
// write to disk), and VTS_HOME picks one per input. With the "split" flag the viewer writes
// each message in two pieces, split where the input's next bytes say.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AdmissionServer.h"
#include "ClientMessageModel.h"
#include "FuzzSupport.h"
#include "StoredPasswords.h"
#include "rfb/CutText.h"
#include "support/ReferenceDes.h"

using namespace fuzzsupport;

namespace {

enum {
    FlagRfbProtocol = 1,
    FlagRightResponse = 4,
    FlagSplit = 8,
    FlagForce8Bit = 16,
    FlagEncryption = 32,  // -tls: RFB 3.8 and VeNCrypt
    FlagOptional = 64     // with FlagEncryption: -tls=optional
};

// Read timeout on the viewer's side: far longer than any correct answer takes.
const int32 ViewerWaitMs = 5000;

struct Fixture {
    Fixture() : server16(false), server8(true) {}
    StoredPasswords store;
    AdmissionServer server16;
    AdmissionServer server8;
    LoopbackListener listener;
};

Fixture* TheFixture()
{
    static Fixture* fixture = new Fixture();
    return fixture;
}

std::vector<uint8_t> ExpectedServerInit(const ScreenGrabber& grabber)
{
    ServerInitHeader header;
    grabber.GetServerInit(&header);
    std::vector<uint8_t> wire(28);
    wire[0] = static_cast<uint8_t>(grabber.Width() >> 8);
    wire[1] = static_cast<uint8_t>(grabber.Width());
    wire[2] = static_cast<uint8_t>(grabber.Height() >> 8);
    wire[3] = static_cast<uint8_t>(grabber.Height());
    WritePixelFormat(header.format, &wire[4]);
    wire[23] = 4;
    std::memcpy(&wire[24], "ZYRK", 4);
    return wire;
}

// Writes bytes whole, or in two pieces split where the input says.
void Send(SocketHandle viewer, const std::vector<uint8_t>& bytes, bool split, InputReader* in)
{
    const size_t first = split && bytes.size() > 1 ? 1 + in->Below(bytes.size() - 1) : bytes.size();
    SendRaw(viewer, bytes.data(), first);
    SendRaw(viewer, bytes.data() + first, bytes.size() - first);
}

// Takes the next n bytes of what the server sent; false when it sent fewer.
bool Next(const std::vector<uint8_t>& out, size_t* at, size_t n, const uint8_t** bytes)
{
    if (out.size() - *at < n) {
        return false;
    }
    *bytes = out.data() + *at;
    *at += n;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpHostEnvironment();
    TheFixture();
    InstallAllocationCounter();
    return 0;
}

namespace {

// Reads exactly what the model expects next; a check fails otherwise.
void Expect(SocketHandle viewer, const std::vector<uint8_t>& expected, const char* what)
{
    std::vector<uint8_t> got(expected.size());
    FUZZ_CHECK(ReceiveRaw(viewer, got.data(), got.size(), ViewerWaitMs), "no %s", what);
    FUZZ_CHECK(got == expected, "%s differs", what);
}

std::vector<uint8_t> U32Bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> WithReason(std::vector<uint8_t> head, const std::string& reason)
{
    const std::vector<uint8_t> length = U32Bytes(static_cast<uint32_t>(reason.size()));
    head.insert(head.end(), length.begin(), length.end());
    head.insert(head.end(), reason.begin(), reason.end());
    return head;
}

// Mostly the right bytes, sometimes whatever the input holds.
std::vector<uint8_t> Choose(InputReader* in, const std::vector<uint8_t>& right)
{
    return in->U8() % 4 != 0 ? right : in->Bytes(right.size());
}

void RunSecureHandshake(uint8_t flags, InputReader& in, AdmissionServer& server,
                        const std::string& password, bool refused)
{
    Fixture* f = TheFixture();
    const bool split = flags & FlagSplit;
    const bool optional = flags & FlagOptional;
    server.Options().tlsMode = optional ? TlsOptional : TlsRequired;
    SocketHandle viewer;
    server.Connect(&f->listener, &viewer);
    const bool withPassword = !password.empty();

    // The end: the viewer closes its side, the server must close with nothing more.
    bool admitted = false;
    auto finish = [&](bool expectAdmitted) {
        CloseSending(viewer);
        std::vector<uint8_t> drained;
        FUZZ_CHECK(DrainUntilClosed(viewer, &drained, ViewerWaitMs), "connection not closed");
        SocketClose(viewer);
        if (expectAdmitted) {
            FUZZ_CHECK(drained.size() >= 28, "no ServerInit");
            const std::vector<uint8_t> want = ExpectedServerInit(server.Grabber());
            FUZZ_CHECK(std::memcmp(drained.data(), want.data(), 28) == 0, "ServerInit differs");
        } else {
            FUZZ_CHECK(drained.empty(), "%zu unexpected bytes", drained.size());
        }
        admitted = server.Settle(ViewerWaitMs);
        FUZZ_CHECK(admitted == expectAdmitted, "admitted %d, expected %d", admitted,
                   expectAdmitted);
    };
    // VNC authentication: the challenge, the input's answer or the right one, the result.
    auto authenticate = [&](uint32_t minor) -> bool {
        std::array<uint8_t, 16> challenge;
        FUZZ_CHECK(ReceiveRaw(viewer, challenge.data(), 16, ViewerWaitMs), "no challenge");
        const std::array<uint8_t, 16> right =
            testsupport::ReferenceVncResponse(challenge, password);
        std::vector<uint8_t> response =
            (flags & FlagRightResponse) ? std::vector<uint8_t>(right.begin(), right.end())
                                        : in.Bytes(16);
        Send(viewer, response, split, &in);
        if (response.size() != 16) {
            return false;
        }
        const bool match = std::memcmp(response.data(), right.data(), 16) == 0;
        std::vector<uint8_t> result = U32Bytes(match ? 0 : 1);
        if (!match && minor == 8) {
            result = WithReason(result, "Wrong password");
        }
        Expect(viewer, result, "security result");
        return match;
    };
    auto clientInit = [&]() {
        const std::vector<uint8_t> init = in.Bytes(1);
        Send(viewer, init, split, &in);
        finish(init.size() == 1);
    };

    static const char* const versions[] = {"RFB 003.003\n", "RFB 003.007\n", "RFB 003.008\n"};
    const uint8_t pick = in.U8();
    std::vector<uint8_t> version =
        pick < 240 ? std::vector<uint8_t>(versions[pick % 3], versions[pick % 3] + 12)
                   : in.Bytes(12);
    Send(viewer, version, split, &in);
    Expect(viewer, std::vector<uint8_t>(versions[2], versions[2] + 12), "greeting");
    if (version.size() != 12 || refused) {
        return finish(false);
    }
    uint32_t minor = 3;
    if (std::memcmp(version.data(), "RFB 003.", 8) == 0 && version[11] == '\n' &&
        std::isdigit(version[8]) && std::isdigit(version[9]) && std::isdigit(version[10])) {
        const int number = std::atoi(std::string(version.begin() + 8, version.begin() + 11).c_str());
        minor = number >= 8 ? 8 : number == 7 ? 7 : 3;
    }
    const uint8_t plain = withPassword ? 2 : 1;
    if (minor == 3) {
        if (!optional) {
            Expect(viewer,
                   WithReason(U32Bytes(0), "Encryption is required: connect with a viewer that "
                                           "speaks VeNCrypt (RFB 3.7 or later)"),
                   "refusal");
            return finish(false);
        }
        Expect(viewer, U32Bytes(plain), "security type");
        if (withPassword && !authenticate(3)) {
            return finish(false);
        }
        return clientInit();
    }
    const std::vector<uint8_t> list =
        optional ? std::vector<uint8_t>{2, 19, plain} : std::vector<uint8_t>{1, 19};
    Expect(viewer, list, "security types");
    const std::vector<uint8_t> type = Choose(&in, {list[1 + in.Below(list[0])]});
    Send(viewer, type, split, &in);
    if (type.empty()) {
        return finish(false);
    }
    if (std::find(list.begin() + 1, list.end(), type[0]) == list.end()) {
        if (minor == 8) {
            Expect(viewer, WithReason(U32Bytes(1), "Security type not offered"), "refusal");
        }
        return finish(false);
    }
    if (type[0] == 1) {
        if (minor == 8) {
            Expect(viewer, U32Bytes(0), "security result");
        }
        return clientInit();
    }
    if (type[0] == 2) {
        if (!authenticate(minor)) {
            return finish(false);
        }
        return clientInit();
    }
    Expect(viewer, {0, 2}, "VeNCrypt version");
    const std::vector<uint8_t> venCrypt = Choose(&in, {0, 2});
    Send(viewer, venCrypt, split, &in);
    if (venCrypt.size() != 2) {
        return finish(false);
    }
    if (venCrypt != std::vector<uint8_t>{0, 2}) {
        Expect(viewer, {1}, "VeNCrypt version failure");
        return finish(false);
    }
    const uint32_t subtype = withPassword ? 261 : 260;
    std::vector<uint8_t> subtypes = {0, 1};
    const std::vector<uint8_t> subtypeBytes = U32Bytes(subtype);
    subtypes.insert(subtypes.end(), subtypeBytes.begin(), subtypeBytes.end());
    Expect(viewer, subtypes, "VeNCrypt subtypes");
    const std::vector<uint8_t> chosen = Choose(&in, subtypeBytes);
    Send(viewer, chosen, split, &in);
    if (chosen.size() != 4) {
        return finish(false);
    }
    if (chosen != subtypeBytes) {
        Expect(viewer, {0}, "VeNCrypt subtype refusal");
        return finish(false);
    }
    Expect(viewer, {1}, "VeNCrypt subtype acknowledgement");
    const std::vector<uint8_t> hello =
        Choose(&in, std::vector<uint8_t>(testsupport::PassThroughTlsStream::HelloText,
                                         testsupport::PassThroughTlsStream::HelloText + 4));
    Send(viewer, hello, split, &in);
    if (hello != std::vector<uint8_t>(testsupport::PassThroughTlsStream::HelloText,
                                      testsupport::PassThroughTlsStream::HelloText + 4)) {
        return finish(false);
    }
    if (withPassword) {
        if (!authenticate(minor)) {
            return finish(false);
        }
    } else {
        Expect(viewer, U32Bytes(0), "security result");
    }
    clientInit();
}

void RunHandshake(const uint8_t* data, size_t size)
{
    Fixture* f = TheFixture();
    InputReader in(data, size);
    const uint8_t flags = in.U8();
    const bool split = flags & FlagSplit;
    const size_t store = in.Below(StoredValueCount);
    testsupport::SetEnvironment("VTS_HOME", f->store.homes[store]);
    const std::string& password = f->store.passwords[store];
    const bool refused = f->store.refused[store];
    const bool authenticate = !password.empty();
    const bool rightResponse = authenticate && (flags & FlagRightResponse);
    AdmissionServer& chosenServer = (flags & FlagForce8Bit) ? f->server8 : f->server16;
    if (flags & FlagEncryption) {
        RunSecureHandshake(flags, in, chosenServer, password, refused);
        return;
    }
    chosenServer.Options().tlsMode = TlsOff;

    // The viewer's bytes, as far as the input holds them.
    const std::vector<uint8_t> version = in.Bytes(12);
    std::vector<uint8_t> response;
    if (authenticate && !rightResponse) {
        response = in.Bytes(16);
    }
    const std::vector<uint8_t> rest = in.Bytes(1 + in.Below(64));

    AdmissionServer& server = (flags & FlagForce8Bit) ? f->server8 : f->server16;
    server.Options().rfbProtocol = flags & FlagRfbProtocol;
    SocketHandle viewer;
    server.Connect(&f->listener, &viewer);

    std::vector<uint8_t> out;
    Send(viewer, version, split, &in);
    const bool challenged = version.size() == 12 && !refused && authenticate;
    if (challenged && rightResponse) {
        // The answer needs the challenge: greeting, security type and challenge first.
        out.resize(12 + 4 + 16);
        FUZZ_CHECK(ReceiveRaw(viewer, out.data(), out.size(), ViewerWaitMs), "no challenge");
        std::array<uint8_t, 16> challenge;
        std::memcpy(challenge.data(), &out[16], 16);
        const std::array<uint8_t, 16> right = testsupport::ReferenceVncResponse(challenge, password);
        response.assign(right.begin(), right.end());
    }
    // A send that fails means the server has closed already, which the checks below judge.
    Send(viewer, response, split, &in);
    Send(viewer, rest, split, &in);
    CloseSending(viewer);
    std::vector<uint8_t> drained;
    FUZZ_CHECK(DrainUntilClosed(viewer, &drained, ViewerWaitMs), "connection not closed");
    SocketClose(viewer);
    out.insert(out.end(), drained.begin(), drained.end());

    // What the viewer must have seen, in order, and then the close.
    size_t at = 0;
    const uint8_t* got = nullptr;
    bool expectAdmitted = false;
    FUZZ_CHECK(Next(out, &at, 12, &got), "no version text (%zu bytes)", out.size());
    const char* expected = (flags & FlagRfbProtocol) ? "RFB 003.003\n" : "VTP 001.001\n";
    FUZZ_CHECK(std::memcmp(got, expected, 12) == 0, "version text \"%.12s\"", got);
    bool goesOn = version.size() == 12 && !refused;
    if (goesOn) {
        FUZZ_CHECK(Next(out, &at, 4, &got), "no security type");
        FUZZ_CHECK(BigEndian32(got) == (authenticate ? 2u : 1u), "security type %u",
                   BigEndian32(got));
    }
    if (goesOn && authenticate) {
        std::array<uint8_t, 16> challenge;
        FUZZ_CHECK(Next(out, &at, 16, &got), "no challenge");
        std::memcpy(challenge.data(), got, 16);
        goesOn = response.size() == 16;
        if (goesOn) {
            const std::array<uint8_t, 16> right =
                testsupport::ReferenceVncResponse(challenge, password);
            const bool match = std::memcmp(response.data(), right.data(), 16) == 0;
            FUZZ_CHECK(Next(out, &at, 4, &got), "no security result");
            FUZZ_CHECK(BigEndian32(got) == (match ? 0u : 1u),
                       "security result %u for a %s response", BigEndian32(got),
                       match ? "right" : "wrong");
            goesOn = match;
        }
    }
    bool answersAllowed = false;
    if (goesOn && !rest.empty()) {
        expectAdmitted = true;
        const std::vector<uint8_t> want = ExpectedServerInit(server.Grabber());
        FUZZ_CHECK(Next(out, &at, 28, &got), "no ServerInit");
        FUZZ_CHECK(std::memcmp(got, want.data(), 28) == 0, "ServerInit differs");
        // Bytes after ClientInit are the message loop's: only an update request gets an answer.
        const ModelOutcome loop = ModelClientMessages(rest.data() + 1, rest.size() - 1,
                                                      MaxCutTextLength, HandlerAnswers());
        for (const HandlerCall& call : loop.calls) {
            answersAllowed = answersAllowed || call.kind == HandlerCall::UpdateRequest ||
                             call.kind == HandlerCall::Fence ||
                             call.kind == HandlerCall::ContinuousUpdates;
            // Listing fences or continuous updates is answered with their announcements.
            if (call.kind == HandlerCall::Encodings) {
                for (size_t i = 3; i < call.values.size(); ++i) {
                    answersAllowed = answersAllowed || call.values[i] == -312 ||
                                     call.values[i] == -313;
                }
            }
        }
    }
    if (answersAllowed && at < out.size()) {
        FUZZ_CHECK(out[at] == 0 || out[at] == 1 || out[at] == 150 || out[at] == 248,
                   "server message type %u after ServerInit", out[at]);
    } else {
        FUZZ_CHECK(at == out.size(), "%zu unexpected bytes after the handshake", out.size() - at);
    }
    const bool admitted = server.Settle(ViewerWaitMs);
    FUZZ_CHECK(admitted == expectAdmitted, "admitted %d, expected %d", admitted, expectAdmitted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long heldBefore = OutstandingAllocations().load();
    RunHandshake(data, size);
    // The connection's thread, which the registry destroyed it on, ends on its own time.
    SettleAllocations(heldBefore, 50);
    return 0;
}
