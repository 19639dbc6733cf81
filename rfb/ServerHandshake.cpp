#include "rfb/ServerHandshake.h"

#include <cstdio>
#include <cstring>

#include "auth/AuthThrottle.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "net/ByteStream.h"
#include "platform/DebugLog.h"

const uint32 ServerHandshake::MessageLimitMs;
const uint32 ServerHandshake::ChallengeResponseLimitMs;

namespace {

void LogRefusal(const char* address, const AuthThrottle::Refusal& refusal)
{
    if (AuthThrottle::WorthLogging(refusal)) {
        DebugLog(LogRefused, "%s refused after %u failed authentications (%u ms left, %u attempts "
                 "refused)\n", address, refusal.failures, refusal.remainingMs, refusal.refused);
    }
}

}  // namespace

ServerHandshake::ServerHandshake(ByteStream* stream, AuthThrottle* throttle, bool rfbProtocol)
    : stream(stream), throttle(throttle), rfbProtocol(rfbProtocol), step(NotStarted), size(0),
      used(0), stepStart(0), stepLimit(0), sharedFlag(false)
{
    std::memset(message, 0, sizeof message);
    std::memset(challenge, 0, sizeof challenge);
    std::memset(password, 0, sizeof password);
    std::memset(address, 0, sizeof address);
}

ServerHandshake::~ServerHandshake()
{
    std::memset(password, 0, sizeof password);
    std::memset(challenge, 0, sizeof challenge);
}

bool ServerHandshake::Fail(const char* why)
{
    if (why != 0) {
        DebugLog(why);
    }
    std::memset(password, 0, sizeof password);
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

bool ServerHandshake::Start(uint32 nowMs)
{
    char version[RfbVersionSize + 1];
    if (rfbProtocol) {
        std::sprintf(version, "RFB %03d.%03d\n", 3, 3);
    } else {
        std::sprintf(version, "VTP %03d.%03d\n", 1, 1);
    }
    if (!stream->SendAll(version, RfbVersionSize)) {
        return Fail("Writing protocol version");
    }
    AuthThrottle::AddressFromText(stream->PeerAddressText().text, address);
    // Whatever version the viewer names, it gets RFB 3.3.
    Begin(ReadingVersion, RfbVersionSize, MessageLimitMs, nowMs);
    return true;
}

uint32 ServerHandshake::Wanted() const
{
    if (step != ReadingVersion && step != ReadingResponse && step != ReadingClientInit) {
        return 0;
    }
    return size - used;
}

const char* ServerHandshake::ReadFailureText() const
{
    switch (step) {
    case ReadingVersion:
        return "Reading client protocol version";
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
    return Wanted() > 0 && nowMs - stepStart >= stepLimit;
}

uint32 ServerHandshake::MsLeft(uint32 nowMs) const
{
    const uint32 elapsed = nowMs - stepStart;
    return elapsed >= stepLimit ? 0 : stepLimit - elapsed;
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
    case ReadingResponse:
        return AfterResponse(nowMs);
    case ReadingClientInit:
        sharedFlag = message[0] != 0;
        step = Complete;
        return true;
    default:
        return Fail(0);
    }
}

bool ServerHandshake::AfterVersion(uint32 nowMs)
{
    // Refused viewers are closed before they learn the security type.
    AuthThrottle::Refusal refusal;
    if (throttle != 0 && throttle->IsRefused(address, &refusal)) {
        LogRefusal(address, refusal);
        return Fail(0);
    }
    const char* unusable = 0;
    const uint32 passwordLength = PasswordStore::ReadPassword(password, sizeof password, &unusable);
    // A value that is there but cannot be used keeps everyone out until it is replaced.
    if (unusable != 0) {
        DebugLog(LogFailure, "%s: %s refused\n", unusable, address);
        return Fail(0);
    }
    if (passwordLength == 0) {
        if (!SendUint32(RfbSecurityNone)) {
            return Fail("Writing NoAuth");
        }
        Begin(ReadingClientInit, 1, MessageLimitMs, nowMs);
        return true;
    }
    if (!SendUint32(RfbSecurityVncAuth)) {
        return Fail("Writing auth-required message");
    }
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
    EncryptChallenge(challenge, password);
    std::memset(password, 0, sizeof password);
    bool right = true;
    for (int32 i = 0; i < RfbChallengeSize && right; ++i) {
        right = challenge[i] == message[i];
    }
    std::memset(challenge, 0, sizeof challenge);
    // Judged and counted in one step, so that parallel guesses from one address are refused
    // as soon as the limit is reached; a refused response learns nothing.
    AuthThrottle::Refusal refusal;
    refusal.remainingMs = 0;
    const AuthThrottle::Verdict verdict =
        throttle != 0 ? throttle->Judge(address, right, &refusal)
                      : (right ? AuthThrottle::Admitted : AuthThrottle::Failed);
    if (verdict != AuthThrottle::Admitted) {
        if (verdict == AuthThrottle::Refused) {
            LogRefusal(address, refusal);
        } else {
            DebugLog(LogFailure, "authentication failed\n");
            if (refusal.remainingMs > 0) {
                DebugLog(LogRefused, "%s: %u failed authentications, refused for %u ms\n",
                         address, refusal.failures, refusal.remainingMs);
            }
        }
        SendUint32(RfbSecurityResultFailed);
        return Fail(0);
    }
    if (!SendUint32(RfbSecurityResultOk)) {
        return Fail("Writing NoAuth");
    }
    Begin(ReadingClientInit, 1, MessageLimitMs, nowMs);
    return true;
}
