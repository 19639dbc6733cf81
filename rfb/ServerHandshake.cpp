#include "rfb/ServerHandshake.h"

#include <cstring>

#include "auth/AccessQuestions.h"
#include "auth/AuthThrottle.h"
#include "auth/GuessPacer.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "net/ByteStream.h"
#include "platform/BoundedFormat.h"
#include "platform/DebugLog.h"

const uint32 ServerHandshake::MessageLimitMs;
const uint32 ServerHandshake::ChallengeResponseLimitMs;
const uint32 ServerHandshake::JudgingLimitMs;

namespace {

// How often a question to the local user is looked at while it waits.
const uint32 AnswerPollMs = 50;

const char EncryptionRequiredText[] =
    "Encryption is required: connect with a viewer that speaks VeNCrypt (RFB 3.7 or later)";
const char WrongPasswordText[] = "Wrong password";
const char NotOfferedText[] = "Security type not offered";
const char RejectedText[] = "Access rejected by the local user";

void LogRefusal(const char* address, const AuthThrottle::Refusal& refusal)
{
    if (AuthThrottle::WorthLogging(refusal)) {
        DebugLog(LogRefused, "%s refused after %u failed authentications (%u ms left, %u attempts "
                 "refused)\n", address, refusal.failures, refusal.remainingMs, refusal.refused);
    }
}

// "RFB 003.00N\n": the minor version a viewer of it is served with (3, 7 or 8); anything
// else is served as 3.3, as a server of 3.3 alone would.
uint32 ViewerMinor(const uint8* text)
{
    if (std::memcmp(text, "RFB 003.", 8) != 0 || text[11] != '\n') {
        return 3;
    }
    uint32 minor = 0;
    for (int32 i = 8; i < 11; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return 3;
        }
        minor = minor * 10 + static_cast<uint32>(text[i] - '0');
    }
    if (minor >= 8) {
        return 8;
    }
    return minor == 7 ? 7 : 3;
}

// Room for the reasons below: the longest is 82 characters.
const uint32 ReasonSize = 128;

void TooManyFailuresText(uint32 remainingMs, char* text, uint32 size)
{
    FormatBounded(text, size, "Too many failed authentications: try again in %u s",
                  (remainingMs + 999) / 1000);
}

}  // namespace

ServerHandshake::ServerHandshake(ByteStream* stream, AuthThrottle* throttle, bool rfbProtocol,
                                 const HandshakeSecurity& security)
    : stream(stream), throttle(throttle), rfbProtocol(rfbProtocol), security(security),
      step(NotStarted), size(0), used(0), stepStart(0), stepLimit(0), minor(3), offeredCount(0),
      subtype(0), resultDue(false), questionId(0), judgingSince(0), sharedFlag(false),
      viewOnly(false)
{
    std::memset(message, 0, sizeof message);
    std::memset(challenge, 0, sizeof challenge);
    std::memset(password, 0, sizeof password);
    std::memset(viewPassword, 0, sizeof viewPassword);
    std::memset(address, 0, sizeof address);
    offered[0] = 0;
    offered[1] = 0;
}

ServerHandshake::~ServerHandshake()
{
    std::memset(password, 0, sizeof password);
    std::memset(viewPassword, 0, sizeof viewPassword);
    std::memset(challenge, 0, sizeof challenge);
    if (questionId != 0) {
        security.questions->Withdraw(questionId);
    }
}

bool ServerHandshake::Fail(const char* why)
{
    if (why != 0) {
        DebugLog(why);
    }
    std::memset(password, 0, sizeof password);
    std::memset(viewPassword, 0, sizeof viewPassword);
    step = Failed;
    return false;
}

void ServerHandshake::Begin(Step next, uint32 messageSize, uint32 limitMs, uint32 nowMs)
{
    step = next;
    size = messageSize;
    used = 0;
    stepStart = nowMs;
    stepLimit = limitMs;
}

bool ServerHandshake::SendUint32(uint32 value)
{
    uint8 wire[4];
    WriteBigEndian32(wire, value);
    return stream->SendAll(wire, sizeof wire);
}

bool ServerHandshake::SendUint8(uint8 value)
{
    return stream->SendAll(&value, 1);
}

bool ServerHandshake::SendReason(const char* reason)
{
    const uint32 length = static_cast<uint32>(std::strlen(reason));
    return SendUint32(length) && stream->SendAll(reason, static_cast<int32>(length));
}

bool ServerHandshake::FailSecurityList(const char* reason)
{
    // 3.7 and 3.8: an empty list and why; 3.3: security type 0 and why.
    if (minor >= 7) {
        SendUint8(0);
    } else {
        SendUint32(RfbSecurityInvalid);
    }
    SendReason(reason);
    return Fail(0);
}

void ServerHandshake::SendFailedResult(const char* reason)
{
    SendUint32(RfbSecurityResultFailed);
    if (minor == 8) {
        SendReason(reason);
    }
}

bool ServerHandshake::Start(uint32 nowMs)
{
    const char* version = "VTP 001.001\n";
    if (security.encryption != EncryptionOff) {
        version = "RFB 003.008\n";
    } else if (rfbProtocol) {
        version = "RFB 003.003\n";
    }
    if (!stream->SendAll(version, RfbVersionSize)) {
        return Fail("Writing protocol version");
    }
    AuthThrottle::AddressFromText(stream->PeerAddressText().text, address);
    Begin(ReadingVersion, RfbVersionSize, MessageLimitMs, nowMs);
    return true;
}

uint32 ServerHandshake::Wanted() const
{
    switch (step) {
    case ReadingVersion:
    case ReadingSecurityType:
    case ReadingVenCryptVersion:
    case ReadingVenCryptSubtype:
    case ReadingResponse:
    case ReadingClientInit:
        return size - used;
    default:
        return 0;
    }
}

const char* ServerHandshake::ReadFailureText() const
{
    switch (step) {
    case ReadingVersion:
        return "Reading client protocol version";
    case ReadingSecurityType:
        return "Reading security type";
    case ReadingVenCryptVersion:
        return "Reading VeNCrypt version";
    case ReadingVenCryptSubtype:
        return "Reading VeNCrypt subtype";
    case TlsHandshaking:
        return "TLS handshake";
    case ReadingResponse:
        return "Reading challange response";
    case ReadingClientInit:
        return "Reading client init msg";
    default:
        return 0;
    }
}

bool ServerHandshake::Expired(uint32 nowMs) const
{
    // Unsigned differences measure the interval across a wrap of the clock.
    return WaitsForStream() && nowMs - stepStart >= stepLimit;
}

uint32 ServerHandshake::MsLeft(uint32 nowMs) const
{
    const uint32 elapsed = nowMs - stepStart;
    const uint32 left = elapsed >= stepLimit ? 0 : stepLimit - elapsed;
    if (step == AwaitingAnswer && left > AnswerPollMs) {
        return AnswerPollMs;
    }
    return left;
}

bool ServerHandshake::Feed(const uint8* bytes, uint32 length, uint32 nowMs)
{
    const uint32 wanted = Wanted();
    if (wanted == 0 || length > wanted) {
        return Fail(0);
    }
    std::memcpy(message + used, bytes, length);
    used += length;
    if (used < size) {
        return true;
    }
    switch (step) {
    case ReadingVersion:
        return AfterVersion(nowMs);
    case ReadingSecurityType:
        return AfterSecurityType(nowMs);
    case ReadingVenCryptVersion:
        return AfterVenCryptVersion(nowMs);
    case ReadingVenCryptSubtype:
        return AfterVenCryptSubtype(nowMs);
    case ReadingResponse:
        return AfterResponse(nowMs);
    case ReadingClientInit:
        return AfterClientInit(nowMs);
    default:
        return Fail(0);
    }
}

bool ServerHandshake::UseStream(ByteStream* tlsStream, uint32 nowMs)
{
    if (step != AwaitingTls) {
        return Fail(0);
    }
    if (tlsStream == 0) {
        return Fail("no TLS session could be made, connection refused\n");
    }
    stream = tlsStream;
    Begin(TlsHandshaking, 0, MessageLimitMs, nowMs);
    return true;
}

bool ServerHandshake::Resume(uint32 nowMs)
{
    switch (step) {
    case TlsHandshaking:
        if (!stream->Ready()) {
            return true;
        }
        if (subtype == RfbVenCryptX509Vnc) {
            return SendChallenge(nowMs);
        }
        return AfterAuthenticated(nowMs);
    case Judging:
        return JudgeFailure(nowMs);
    case AwaitingAnswer: {
        const AccessQuestions::Answer answer = security.questions->AnswerTo(questionId);
        if (answer == AccessQuestions::Unanswered && nowMs - stepStart < stepLimit) {
            return true;
        }
        security.questions->Withdraw(questionId);
        questionId = 0;
        return AfterAnswer(answer == AccessQuestions::Accepted, nowMs);
    }
    case Lingering:
        if (nowMs - stepStart < stepLimit) {
            return true;
        }
        return Fail(0);
    case Failed:
        return false;
    default:
        return true;
    }
}

bool ServerHandshake::ReadPasswords()
{
    const char* unusable = 0;
    PasswordStore::ReadPassword(password, sizeof password, &unusable);
    const char* viewUnusable = 0;
    PasswordStore::ReadPassword(viewPassword, sizeof viewPassword, &viewUnusable,
                                ViewOnlyPassword);
    // A value that is there but cannot be used keeps everyone out until it is replaced.
    if (unusable != 0 || viewUnusable != 0) {
        DebugLog(LogFailure, "%s: %s refused\n", unusable != 0 ? unusable : viewUnusable,
                 address);
        return false;
    }
    return true;
}

bool ServerHandshake::AfterVersion(uint32 nowMs)
{
    if (security.encryption != EncryptionOff) {
        minor = ViewerMinor(message);
    }
    // Refused viewers are closed before they learn the security type; those of 3.7 and later
    // are told why.
    AuthThrottle::Refusal refusal;
    if (throttle != 0 && throttle->IsRefused(address, &refusal)) {
        LogRefusal(address, refusal);
        if (minor >= 7) {
            char reason[ReasonSize];
            TooManyFailuresText(refusal.remainingMs, reason, sizeof reason);
            return FailSecurityList(reason);
        }
        return Fail(0);
    }
    if (!ReadPasswords()) {
        return Fail(0);
    }
    const bool withPassword = password[0] != '\0' || viewPassword[0] != '\0';
    if (minor >= 7) {
        return OfferSecurity(nowMs);
    }
    if (security.encryption == EncryptionRequired && !security.transportEncrypted) {
        DebugLog(LogRefused, "%s: RFB 3.3 viewer refused, encryption is required\n", address);
        return FailSecurityList(EncryptionRequiredText);
    }
    if (!withPassword) {
        if (!SendUint32(RfbSecurityNone)) {
            return Fail("Writing NoAuth");
        }
        return AfterAuthenticated(nowMs);
    }
    if (!SendUint32(RfbSecurityVncAuth)) {
        return Fail("Writing auth-required message");
    }
    resultDue = true;
    return SendChallenge(nowMs);
}

bool ServerHandshake::OfferSecurity(uint32 nowMs)
{
    const bool withPassword = password[0] != '\0' || viewPassword[0] != '\0';
    const uint32 plain = withPassword ? RfbSecurityVncAuth : RfbSecurityNone;
    offeredCount = 0;
    if (!security.transportEncrypted) {
        offered[offeredCount++] = RfbSecurityVenCrypt;
    }
    if (security.transportEncrypted || security.encryption == EncryptionOptional) {
        offered[offeredCount++] = plain;
    }
    uint8 wire[3];
    wire[0] = static_cast<uint8>(offeredCount);
    for (uint32 i = 0; i < offeredCount; ++i) {
        wire[1 + i] = static_cast<uint8>(offered[i]);
    }
    if (!stream->SendAll(wire, static_cast<int32>(1 + offeredCount))) {
        return Fail("Writing security types");
    }
    Begin(ReadingSecurityType, 1, MessageLimitMs, nowMs);
    return true;
}

bool ServerHandshake::AfterSecurityType(uint32 nowMs)
{
    const uint32 chosen = message[0];
    bool known = false;
    for (uint32 i = 0; i < offeredCount; ++i) {
        known = known || offered[i] == chosen;
    }
    if (!known) {
        DebugLog(LogFailure, "%s chose security type %u, which was not offered\n", address,
                 chosen);
        if (minor == 8) {
            SendFailedResult(NotOfferedText);
        }
        return Fail(0);
    }
    // 3.8 always ends the security part with a result; 3.7 not after None.
    resultDue = minor == 8 || chosen != RfbSecurityNone;
    switch (chosen) {
    case RfbSecurityNone:
        return AfterAuthenticated(nowMs);
    case RfbSecurityVncAuth:
        return SendChallenge(nowMs);
    default: {
        const uint8 version[2] = {0, 2};
        if (!stream->SendAll(version, sizeof version)) {
            return Fail("Writing VeNCrypt version");
        }
        Begin(ReadingVenCryptVersion, 2, MessageLimitMs, nowMs);
        return true;
    }
    }
}

bool ServerHandshake::AfterVenCryptVersion(uint32 nowMs)
{
    if (message[0] != 0 || message[1] != 2) {
        DebugLog(LogFailure, "%s asked VeNCrypt version %u.%u, only 0.2 is served\n", address,
                 static_cast<uint32>(message[0]), static_cast<uint32>(message[1]));
        SendUint8(1);
        return Fail(0);
    }
    const bool withPassword = password[0] != '\0' || viewPassword[0] != '\0';
    uint8 wire[6];
    wire[0] = 0;  // the version is fine
    wire[1] = 1;  // one subtype follows
    WriteBigEndian32(wire + 2, withPassword ? RfbVenCryptX509Vnc : RfbVenCryptX509None);
    if (!stream->SendAll(wire, sizeof wire)) {
        return Fail("Writing VeNCrypt subtypes");
    }
    Begin(ReadingVenCryptSubtype, 4, MessageLimitMs, nowMs);
    return true;
}

bool ServerHandshake::AfterVenCryptSubtype(uint32 nowMs)
{
    const bool withPassword = password[0] != '\0' || viewPassword[0] != '\0';
    const uint32 expected = withPassword ? RfbVenCryptX509Vnc : RfbVenCryptX509None;
    const uint32 chosen = ReadBigEndian32(message);
    if (chosen != expected) {
        DebugLog(LogFailure, "%s chose VeNCrypt subtype %u, which was not offered\n", address,
                 chosen);
        SendUint8(0);
        return Fail(0);
    }
    if (!SendUint8(1)) {
        return Fail("Writing VeNCrypt subtype answer");
    }
    subtype = chosen;
    Begin(AwaitingTls, 0, MessageLimitMs, nowMs);
    return true;
}

bool ServerHandshake::SendChallenge(uint32 nowMs)
{
    // A challenge the random source could not make must not be sent.
    if (!MakeChallenge(challenge) || !stream->SendAll(challenge, RfbChallengeSize)) {
        return Fail("Writing challenge message");
    }
    // A person may be typing the password now.
    Begin(ReadingResponse, RfbChallengeSize, ChallengeResponseLimitMs, nowMs);
    return true;
}

bool ServerHandshake::AfterResponse(uint32 nowMs)
{
    // An empty password matches nothing: with only a view-only one stored, the full access
    // one is not "empty = anyone".
    bool fullRight = password[0] != '\0';
    bool viewRight = viewPassword[0] != '\0';
    uint8 expected[RfbChallengeSize];
    if (fullRight) {
        std::memcpy(expected, challenge, sizeof expected);
        EncryptChallenge(expected, password);
        fullRight = std::memcmp(expected, message, sizeof expected) == 0;
    }
    if (viewRight) {
        std::memcpy(expected, challenge, sizeof expected);
        EncryptChallenge(expected, viewPassword);
        viewRight = std::memcmp(expected, message, sizeof expected) == 0;
    }
    std::memset(expected, 0, sizeof expected);
    std::memset(password, 0, sizeof password);
    std::memset(viewPassword, 0, sizeof viewPassword);
    std::memset(challenge, 0, sizeof challenge);
    if (!fullRight && !viewRight) {
        judgingSince = nowMs;
        return JudgeFailure(nowMs);
    }
    // A right answer is judged at once: the pace is for wrong ones.
    AuthThrottle::Refusal refusal;
    refusal.remainingMs = 0;
    const AuthThrottle::Verdict verdict =
        throttle != 0 ? throttle->Judge(address, true, &refusal) : AuthThrottle::Admitted;
    if (verdict != AuthThrottle::Admitted) {
        LogRefusal(address, refusal);
        char reason[ReasonSize];
        TooManyFailuresText(refusal.remainingMs, reason, sizeof reason);
        SendFailedResult(reason);
        return Fail(0);
    }
    viewOnly = !fullRight;
    if (viewOnly) {
        DebugLog(LogInfo, "%s authenticated with the view-only password\n", address);
    }
    return AfterAuthenticated(nowMs);
}

bool ServerHandshake::JudgeFailure(uint32 nowMs)
{
    uint32 waitMs = 0;
    if (security.pacer != 0 && !security.pacer->TakeFailureTurn(nowMs, &waitMs)) {
        if (nowMs - judgingSince >= JudgingLimitMs) {
            DebugLog(LogRefused, "%s: wrong answer dropped unjudged, too many guesses\n", address);
            return Fail(0);
        }
        Begin(Judging, 0, waitMs, nowMs);
        return true;
    }
    // Judged and counted in one step, so that parallel guesses from one address are refused
    // as soon as the limit is reached; a refused response learns nothing.
    AuthThrottle::Refusal refusal;
    refusal.remainingMs = 0;
    const AuthThrottle::Verdict verdict =
        throttle != 0 ? throttle->Judge(address, false, &refusal) : AuthThrottle::Failed;
    char reason[ReasonSize];
    FormatBounded(reason, sizeof reason, "%s", WrongPasswordText);
    if (verdict == AuthThrottle::Refused) {
        LogRefusal(address, refusal);
        TooManyFailuresText(refusal.remainingMs, reason, sizeof reason);
    } else {
        DebugLog(LogFailure, "authentication failed\n");
        if (refusal.remainingMs > 0) {
            DebugLog(LogRefused, "%s: %u failed authentications, refused for %u ms\n", address,
                     refusal.failures, refusal.remainingMs);
            char wait[ReasonSize];
            TooManyFailuresText(refusal.remainingMs, wait, sizeof wait);
            FormatBounded(reason, sizeof reason, "%s. %s", WrongPasswordText, wait);
        }
    }
    SendFailedResult(reason);
    if (security.pacer == 0) {
        return Fail(0);
    }
    Begin(Lingering, 0, GuessPacer::FailedLingerMs, nowMs);
    return true;
}

bool ServerHandshake::AfterAuthenticated(uint32 nowMs)
{
    // 3.8 asks the user before the result, so that a rejection can say why; the others ask
    // after ClientInit and reject by withholding ServerInit.
    if (minor == 8 && security.questions != 0) {
        return Ask(nowMs);
    }
    return SecurityAccepted(nowMs);
}

bool ServerHandshake::SecurityAccepted(uint32 nowMs)
{
    if (resultDue && !SendUint32(RfbSecurityResultOk)) {
        return Fail("Writing NoAuth");
    }
    Begin(ReadingClientInit, 1, MessageLimitMs, nowMs);
    return true;
}

bool ServerHandshake::AfterClientInit(uint32 nowMs)
{
    sharedFlag = message[0] != 0;
    if (minor != 8 && security.questions != 0) {
        return Ask(nowMs);
    }
    step = Complete;
    return true;
}

bool ServerHandshake::Ask(uint32 nowMs)
{
    questionId = security.questions->Ask(address, nowMs);
    if (questionId == 0) {
        DebugLog(LogRefused, "too many questions to the local user open\n");
        return AfterAnswer(false, nowMs);
    }
    DebugLog(LogInfo, "asking the local user to allow %s\n", address);
    Begin(AwaitingAnswer, 0, AccessQuestions::AnswerLimitMs, nowMs);
    return true;
}

bool ServerHandshake::AfterAnswer(bool accepted, uint32 nowMs)
{
    if (!accepted) {
        DebugLog(LogRefused, "%s rejected by the local user\n", address);
        if (minor == 8) {
            SendFailedResult(RejectedText);
        }
        return Fail(0);
    }
    DebugLog(LogInfo, "%s allowed by the local user\n", address);
    if (minor == 8) {
        return SecurityAccepted(nowMs);
    }
    step = Complete;
    return true;
}
