// The server's handshake machine driven directly: a stream that records what the server sends,
// the viewer's bytes fed in pieces of any size, and the clock passed in, so that nothing waits.
#include "rfb/ServerHandshake.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "auth/AuthThrottle.h"
#include "auth/VncAuth.h"
#include "net/ByteStream.h"
#include "support/ClientConnectionHarness.h"

namespace {

// Keeps every byte sent; sends fail once sendsLeft has run out (negative: never).
class RecordingStream : public ByteStream {
public:
    SocketHandle Handle() const override { return SocketNone; }
    int32 Receive(uint8*, int32) override { return 0; }
    bool SendAll(const void* data, int32 length) override
    {
        if (sendsLeft == 0) {
            return false;
        }
        if (sendsLeft > 0) {
            --sendsLeft;
        }
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), bytes, bytes + length);
        return true;
    }
    void SetSendStallLimitMs(uint32) override {}
    bool QueuedBytes(uint32* count) const override
    {
        *count = 0;
        return true;
    }
    uint32 BytesSent() const override { return static_cast<uint32>(sent.size()); }
    void Shutdown() override {}
    int32 LastError() const override { return NoError; }
    AddressText PeerAddressText() const override { return AddressText{L"127.0.0.1"}; }

    std::vector<uint8_t> sent;
    int sendsLeft = -1;
};

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> Uint32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

enum class Split { Whole, OneByte, Random };

const char* SplitName(Split split)
{
    switch (split) {
    case Split::Whole:
        return "whole";
    case Split::OneByte:
        return "one byte at a time";
    default:
        return "random pieces";
    }
}

// Plays the viewer against one handshake: feeds each message in pieces that never exceed
// Wanted() and checks on the way that Wanted() is exactly what the step still lacks.
class Viewer {
public:
    Viewer(ServerHandshake* handshake, Split split, uint32_t seed)
        : handshake(handshake), split(split), random(seed)
    {
    }

    // False as soon as a Feed fails.
    bool Send(const std::vector<uint8_t>& message, uint32_t nowMs)
    {
        size_t at = 0;
        while (at < message.size()) {
            EXPECT_EQ(handshake->Wanted(), message.size() - at) << "at byte " << at;
            size_t piece = message.size() - at;
            if (split == Split::OneByte) {
                piece = 1;
            } else if (split == Split::Random) {
                piece = std::uniform_int_distribution<size_t>(1, piece)(random);
            }
            if (!handshake->Feed(&message[at], static_cast<uint32>(piece), nowMs)) {
                return false;
            }
            at += piece;
            // Until the message is whole the machine only collects.
            if (at < message.size()) {
                EXPECT_NE(handshake->CurrentStep(), ServerHandshake::Failed);
            }
        }
        return true;
    }

private:
    ServerHandshake* handshake;
    Split split;
    std::mt19937 random;
};

const std::string OwnGreeting = "VTP 001.001\n";
const std::string StandardGreeting = "RFB 003.003\n";

struct HandshakeCase {
    const char* name;
    const char* stored;       // "" for no password
    const char* typed;        // the viewer's password, when asked
    bool rfbProtocol;
    std::string viewerVersion;
    uint8_t shared;           // ClientInit's byte
    int result;               // the SecurityResult sent; -1 for none (security None)
};

// What one run of the handshake left behind; the challenge is kept apart, as it is random.
struct Outcome {
    std::vector<uint8_t> sent;  // with the challenge cut out
    std::vector<uint8_t> challenge;
    ServerHandshake::Step step;
    bool shared;
};

class ServerHandshakeTest : public ::testing::Test {
protected:
    ~ServerHandshakeTest() override { testsupport::SetStoredPassword(""); }
};

// Failures name the case, not its bytes.
void PrintTo(const HandshakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerHandshakeSplitTest : public ServerHandshakeTest,
                                 public ::testing::WithParamInterface<HandshakeCase> {
protected:
    Outcome Run(Split split, uint32_t seed)
    {
        const HandshakeCase& c = GetParam();
        RecordingStream stream;
        ServerHandshake handshake(&stream, nullptr, c.rfbProtocol);
        Viewer viewer(&handshake, split, seed);
        Outcome outcome{};
        uint32_t now = 1000;
        EXPECT_EQ(handshake.Wanted(), 0u);
        EXPECT_TRUE(handshake.Start(now));
        EXPECT_EQ(handshake.CurrentStep(), ServerHandshake::ReadingVersion);
        if (viewer.Send(Bytes(c.viewerVersion), now += 10) &&
            handshake.CurrentStep() == ServerHandshake::ReadingResponse) {
            // Greeting, security type, then the challenge to answer.
            const size_t at = RfbVersionSize + 4;
            EXPECT_EQ(stream.sent.size(), at + RfbChallengeSize);
            if (stream.sent.size() == at + RfbChallengeSize) {
                outcome.challenge.assign(stream.sent.begin() + at, stream.sent.end());
                stream.sent.resize(at);
                std::vector<uint8_t> response = outcome.challenge;
                EncryptChallenge(response.data(), c.typed);
                viewer.Send(response, now += 10);
            }
        }
        if (handshake.CurrentStep() == ServerHandshake::ReadingClientInit) {
            viewer.Send({c.shared}, now += 10);
        }
        outcome.sent = stream.sent;
        outcome.step = handshake.CurrentStep();
        outcome.shared = handshake.SharedFlag();
        // Done either way: nothing more is asked for and nothing can run out.
        EXPECT_EQ(handshake.Wanted(), 0u);
        EXPECT_FALSE(handshake.Expired(now + ServerHandshake::ChallengeResponseLimitMs));
        return outcome;
    }
};

TEST_P(ServerHandshakeSplitTest, SameResultHoweverTheViewerSplitsItsMessages)
{
    const HandshakeCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);

    std::vector<uint8_t> expected = Bytes(c.rfbProtocol ? StandardGreeting : OwnGreeting);
    if (c.result < 0) {
        expected = Join(expected, Uint32(RfbSecurityNone));
    } else {
        expected = Join(Join(expected, Uint32(RfbSecurityVncAuth)), Uint32(c.result));
    }
    const bool admitted = c.result <= 0;

    const Outcome whole = Run(Split::Whole, 0);
    EXPECT_EQ(whole.sent, expected);
    EXPECT_EQ(whole.step, admitted ? ServerHandshake::Complete : ServerHandshake::Failed);
    EXPECT_EQ(whole.shared, admitted && c.shared != 0);
    for (Split split : {Split::OneByte, Split::Random}) {
        for (uint32_t seed = 1; seed <= (split == Split::Random ? 5u : 1u); ++seed) {
            SCOPED_TRACE(std::string(SplitName(split)) + ", seed " + std::to_string(seed));
            const Outcome pieces = Run(split, seed);
            EXPECT_EQ(pieces.sent, whole.sent);
            EXPECT_EQ(pieces.step, whole.step);
            EXPECT_EQ(pieces.shared, whole.shared);
            // Every viewer is asked a challenge of its own.
            if (c.result >= 0) {
                EXPECT_NE(pieces.challenge, whole.challenge);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handshakes, ServerHandshakeSplitTest,
    ::testing::Values(
        HandshakeCase{"NoneOwnGreeting", "", "", false, "RFB 003.003\n", 1, -1},
        HandshakeCase{"NoneStandardGreeting", "", "", true, "RFB 003.008\n", 1, -1},
        // Whatever version the viewer names, it gets 3.3.
        HandshakeCase{"NoneAnyVersionBytes", "", "", false,
                      std::string("\0\1\2\3\4\5\6\7\x08\x09\x0a\xff", 12), 0, -1},
        HandshakeCase{"NoneSharedAnyNonZero", "", "", false, "RFB 003.003\n", 0x80, -1},
        HandshakeCase{"VncRight", "secret", "secret", false, "RFB 003.003\n", 1, 0},
        HandshakeCase{"VncRightNotShared", "secret", "secret", true, "RFB 003.003\n", 0, 0},
        // Only the first 8 characters count, on both sides.
        HandshakeCase{"VncEightCharacters", "12345678", "123456789", false, "RFB 003.003\n", 1, 0},
        HandshakeCase{"VncWrong", "secret", "Secret", false, "RFB 003.003\n", 1, 1},
        HandshakeCase{"VncEmpty", "secret", "", false, "RFB 003.003\n", 1, 1}),
    [](const ::testing::TestParamInfo<HandshakeCase>& info) { return info.param.name; });

// Brings a handshake to a step, each earlier step done at its own time.
struct Driven {
    RecordingStream stream;
    ServerHandshake handshake{&stream, nullptr, false};

    // steps: 0 stays at the version, 1 feeds it, 2 also answers the challenge right (with a
    // stored password). Feeds happen at times[i].
    void Reach(int steps, const std::vector<uint32_t>& times, const char* password)
    {
        ASSERT_TRUE(handshake.Start(times[0]));
        if (steps >= 1) {
            ASSERT_TRUE(handshake.Feed(Bytes("RFB 003.003\n").data(), RfbVersionSize, times[1]));
        }
        if (steps >= 2) {
            ASSERT_EQ(handshake.CurrentStep(), ServerHandshake::ReadingResponse);
            std::vector<uint8_t> response(stream.sent.end() - RfbChallengeSize, stream.sent.end());
            EncryptChallenge(response.data(), password);
            ASSERT_TRUE(handshake.Feed(response.data(), RfbChallengeSize, times[2]));
        }
    }
};

struct DeadlineCase {
    const char* name;
    const char* stored;
    int steps;                 // done before the step whose deadline is looked at
    ServerHandshake::Step step;
    uint32_t limitMs;
    uint32_t begin;            // when that step began
};

void PrintTo(const DeadlineCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerHandshakeDeadlineTest : public ServerHandshakeTest,
                                    public ::testing::WithParamInterface<DeadlineCase> {};

// Every step's deadline counts from when the step began, also across a wrap of the clock.
TEST_P(ServerHandshakeDeadlineTest, StepExpiresAtItsLimit)
{
    const DeadlineCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    Driven driven;
    const uint32_t b = c.begin;
    driven.Reach(c.steps, {b - 1000u * c.steps, b - 1000u * (c.steps - 1), b}, c.stored);
    ASSERT_EQ(driven.handshake.CurrentStep(), c.step);

    EXPECT_FALSE(driven.handshake.Expired(b));
    EXPECT_EQ(driven.handshake.MsLeft(b), c.limitMs);
    EXPECT_FALSE(driven.handshake.Expired(b + c.limitMs - 1));
    EXPECT_EQ(driven.handshake.MsLeft(b + c.limitMs - 1), 1u);
    EXPECT_TRUE(driven.handshake.Expired(b + c.limitMs));
    EXPECT_EQ(driven.handshake.MsLeft(b + c.limitMs), 0u);
    EXPECT_TRUE(driven.handshake.Expired(b + c.limitMs + 100000));
    EXPECT_NE(driven.handshake.ReadFailureText(), nullptr);

    // A peer trickling bytes does not move the deadline: it is the whole message's.
    const uint8_t first = c.step == ServerHandshake::ReadingVersion ? 'R' : 0;
    ASSERT_TRUE(driven.handshake.Feed(&first, 1, b + c.limitMs - 10));
    if (driven.handshake.Wanted() > 0) {
        EXPECT_TRUE(driven.handshake.Expired(b + c.limitMs));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerHandshakeDeadlineTest,
    ::testing::Values(
        DeadlineCase{"Version", "", 0, ServerHandshake::ReadingVersion,
                     ServerHandshake::MessageLimitMs, 1000},
        DeadlineCase{"VersionAcrossTheWrap", "", 0, ServerHandshake::ReadingVersion,
                     ServerHandshake::MessageLimitMs, 0xFFFFFFFFu - 100},
        DeadlineCase{"Response", "secret", 1, ServerHandshake::ReadingResponse,
                     ServerHandshake::ChallengeResponseLimitMs, 50000},
        DeadlineCase{"ResponseAcrossTheWrap", "secret", 1, ServerHandshake::ReadingResponse,
                     ServerHandshake::ChallengeResponseLimitMs, 0xFFFFFFFFu - 30000},
        DeadlineCase{"ClientInitAfterNone", "", 1, ServerHandshake::ReadingClientInit,
                     ServerHandshake::MessageLimitMs, 50000},
        DeadlineCase{"ClientInitAfterResponse", "secret", 2, ServerHandshake::ReadingClientInit,
                     ServerHandshake::MessageLimitMs, 90000},
        DeadlineCase{"ClientInitAcrossTheWrap", "secret", 2, ServerHandshake::ReadingClientInit,
                     ServerHandshake::MessageLimitMs, 0xFFFFFFFFu - 1000}),
    [](const ::testing::TestParamInfo<DeadlineCase>& info) { return info.param.name; });

struct OverfeedCase {
    const char* name;
    const char* stored;
    int steps;      // done before the overfeed
    bool complete;  // ClientInit fed too
    uint32_t fed;   // bytes of the step fed first
    uint32_t extra; // how many more than Wanted() are then fed
};

void PrintTo(const OverfeedCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerHandshakeOverfeedTest : public ServerHandshakeTest,
                                    public ::testing::WithParamInterface<OverfeedCase> {};

// A driver that takes more than was asked for has lost the message boundaries: the handshake
// fails, and sends nothing more.
TEST_P(ServerHandshakeOverfeedTest, FeedingMoreThanWantedFails)
{
    const OverfeedCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    Driven driven;
    driven.Reach(c.steps, {1000, 2000, 3000}, c.stored);
    const std::vector<uint8_t> zeros(64, 0);
    if (c.complete) {
        ASSERT_TRUE(driven.handshake.Feed(zeros.data(), 1, 4000));
        ASSERT_EQ(driven.handshake.CurrentStep(), ServerHandshake::Complete);
    }
    if (c.fed > 0) {
        ASSERT_TRUE(driven.handshake.Feed(zeros.data(), c.fed, 5000));
    }
    const std::vector<uint8_t> sentBefore = driven.stream.sent;
    const uint32_t wanted = driven.handshake.Wanted();

    EXPECT_FALSE(driven.handshake.Feed(zeros.data(), wanted + c.extra, 5000));
    EXPECT_EQ(driven.handshake.CurrentStep(), ServerHandshake::Failed);
    EXPECT_EQ(driven.handshake.Wanted(), 0u);
    EXPECT_EQ(driven.stream.sent, sentBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServerHandshakeOverfeedTest,
    ::testing::Values(OverfeedCase{"Version", "", 0, false, 0, 1},
                      OverfeedCase{"RestOfTheVersion", "", 0, false, 5, 1},
                      OverfeedCase{"VersionAndMore", "", 0, false, 0, 8},
                      OverfeedCase{"Response", "secret", 1, false, 0, 1},
                      OverfeedCase{"RestOfTheResponse", "secret", 1, false, 15, 1},
                      OverfeedCase{"ClientInit", "", 1, false, 0, 1},
                      OverfeedCase{"ClientInitAndAMessage", "secret", 2, false, 0, 10},
                      OverfeedCase{"AfterComplete", "", 1, true, 0, 1}),
    [](const ::testing::TestParamInfo<OverfeedCase>& info) { return info.param.name; });

struct SendFailureCase {
    const char* name;
    const char* stored;
    int sendsThatWork;
};

void PrintTo(const SendFailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class ServerHandshakeSendTest : public ServerHandshakeTest,
                                public ::testing::WithParamInterface<SendFailureCase> {};

// A send the network does not take fails the handshake at that step: a viewer that did not get
// the security type, the challenge or the result is never let through.
TEST_P(ServerHandshakeSendTest, FailedSendFailsTheHandshake)
{
    const SendFailureCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    RecordingStream stream;
    stream.sendsLeft = c.sendsThatWork;
    ServerHandshake handshake(&stream, nullptr, false);
    bool ok = handshake.Start(1000);
    ok = ok && handshake.Feed(Bytes("RFB 003.003\n").data(), RfbVersionSize, 1000);
    if (ok && handshake.CurrentStep() == ServerHandshake::ReadingResponse) {
        std::vector<uint8_t> response(stream.sent.end() - RfbChallengeSize, stream.sent.end());
        EncryptChallenge(response.data(), c.stored);
        ok = handshake.Feed(response.data(), RfbChallengeSize, 1000);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(handshake.CurrentStep(), ServerHandshake::Failed);
    EXPECT_EQ(handshake.Wanted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Sends, ServerHandshakeSendTest,
    ::testing::Values(SendFailureCase{"Greeting", "", 0},
                      SendFailureCase{"SecurityNone", "", 1},
                      SendFailureCase{"SecurityVncAuth", "secret", 1},
                      SendFailureCase{"Challenge", "secret", 2},
                      SendFailureCase{"ResultOk", "secret", 3}),
    [](const ::testing::TestParamInfo<SendFailureCase>& info) { return info.param.name; });

uint32 FixedClock()
{
    return 5000;
}

// The throttle counts what the machine judges, and a refused address is closed before it
// learns the security type.
TEST_F(ServerHandshakeTest, ThrottleJudgesResponsesAndRefusesAfterTheGreeting)
{
    testsupport::SetStoredPassword("secret");
    AuthThrottle throttle(FixedClock);
    for (int i = 0; i < AuthThrottle::FailuresBeforeRefusal; ++i) {
        SCOPED_TRACE(i);
        RecordingStream stream;
        ServerHandshake handshake(&stream, &throttle, false);
        ASSERT_TRUE(handshake.Start(1000));
        ASSERT_TRUE(handshake.Feed(Bytes("RFB 003.003\n").data(), RfbVersionSize, 1000));
        std::vector<uint8_t> response(stream.sent.end() - RfbChallengeSize, stream.sent.end());
        EncryptChallenge(response.data(), "wrong");
        EXPECT_FALSE(handshake.Feed(response.data(), RfbChallengeSize, 1000));
        EXPECT_EQ(throttle.Failures("127.0.0.1"), static_cast<uint32>(i + 1));
    }
    RecordingStream stream;
    ServerHandshake handshake(&stream, &throttle, false);
    ASSERT_TRUE(handshake.Start(1000));
    EXPECT_FALSE(handshake.Feed(Bytes("RFB 003.003\n").data(), RfbVersionSize, 1000));
    EXPECT_EQ(handshake.CurrentStep(), ServerHandshake::Failed);
    EXPECT_EQ(stream.sent, Bytes(OwnGreeting));
}

}  // namespace
