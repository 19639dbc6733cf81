// The handshake machine with encryption asked for: RFB 3.8 and 3.7 security lists, VeNCrypt's
// version and subtype, the TLS step, the view-only password, the local user's answer and the
// pace of wrong answers. Driven directly with the clock passed in, so nothing waits.
#include "rfb/ServerHandshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth/AccessQuestions.h"
#include "auth/AuthThrottle.h"
#include "auth/GuessPacer.h"
#include "auth/VncAuth.h"
#include "net/ByteStream.h"
#include "support/ClientConnectionHarness.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps every byte sent; Ready as a test says.
class RecordingStream : public ByteStream {
public:
    explicit RecordingStream(const wchar_t* address = L"127.0.0.1") : address(address) {}
    SocketHandle Handle() const override { return SocketNone; }
    int32 Receive(uint8*, int32) override { return 0; }
    bool Ready() const override { return ready; }
    bool SendAll(const void* data, int32 length) override
    {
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
    AddressText PeerAddressText() const override
    {
        AddressText text{};
        std::wcsncpy(text.text, address, 15);
        return text;
    }

    // What was sent since the last Take.
    Bytes Take()
    {
        Bytes taken = sent;
        sent.clear();
        return taken;
    }

    Bytes sent;
    bool ready = true;
    const wchar_t* address;
};

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes U32(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The u32 length and the text of a reason.
Bytes Reason(const std::string& text)
{
    return Join(U32(static_cast<uint32_t>(text.size())), Text(text));
}

bool Feed(ServerHandshake* handshake, const Bytes& bytes, uint32_t now)
{
    return handshake->Feed(bytes.data(), static_cast<uint32>(bytes.size()), now);
}

Bytes Response(const Bytes& challenge, const char* password)
{
    Bytes response = challenge;
    EncryptChallenge(response.data(), password);
    return response;
}

class SecureHandshakeTest : public ::testing::Test {
protected:
    ~SecureHandshakeTest() override
    {
        testsupport::SetStoredPassword("");
        testsupport::SetStoredViewPassword("");
    }
};

struct ListCase {
    const char* name;
    HandshakeEncryption encryption;
    bool transportEncrypted;
    const char* stored;
    const char* viewerVersion;
    Bytes expected;  // after the greeting; a 3.3 challenge is cut off
    ServerHandshake::Step step;
};

void PrintTo(const ListCase& c, std::ostream* out)
{
    *out << c.name;
}

class SecurityListTest : public SecureHandshakeTest,
                         public ::testing::WithParamInterface<ListCase> {};

TEST_P(SecurityListTest, OffersWhatTheModeAndThePasswordSay)
{
    const ListCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    RecordingStream stream;
    HandshakeSecurity security;
    security.encryption = c.encryption;
    security.transportEncrypted = c.transportEncrypted;
    ServerHandshake handshake(&stream, nullptr, true, security);
    ASSERT_TRUE(handshake.Start(0));
    EXPECT_EQ(stream.Take(), Text(c.encryption == EncryptionOff ? "RFB 003.003\n"
                                                                : "RFB 003.008\n"));
    Feed(&handshake, Text(c.viewerVersion), 10);
    Bytes sent = stream.Take();
    if (handshake.CurrentStep() == ServerHandshake::ReadingResponse && c.expected.size() == 4) {
        ASSERT_EQ(sent.size(), 4u + RfbChallengeSize);
        sent.resize(4);
    }
    EXPECT_EQ(sent, c.expected);
    EXPECT_EQ(handshake.CurrentStep(), c.step);
}

const Bytes Required33 =
    Join(U32(0), Reason("Encryption is required: connect with a viewer that speaks VeNCrypt "
                        "(RFB 3.7 or later)"));

INSTANTIATE_TEST_SUITE_P(
    Modes, SecurityListTest,
    ::testing::Values(
        // Without encryption every viewer is served RFB 3.3, whatever it names.
        ListCase{"Off33None", EncryptionOff, false, "", "RFB 003.003\n", U32(1),
                 ServerHandshake::ReadingClientInit},
        ListCase{"Off38Password", EncryptionOff, false, "pw", "RFB 003.008\n", U32(2),
                 ServerHandshake::ReadingResponse},
        ListCase{"Required33", EncryptionRequired, false, "pw", "RFB 003.003\n", Required33,
                 ServerHandshake::Failed},
        ListCase{"Required33None", EncryptionRequired, false, "", "RFB 003.003\n", Required33,
                 ServerHandshake::Failed},
        ListCase{"Required37", EncryptionRequired, false, "pw", "RFB 003.007\n", {1, 19},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"Required38None", EncryptionRequired, false, "", "RFB 003.008\n", {1, 19},
                 ServerHandshake::ReadingSecurityType},
        // A later minor version is served as 3.8.
        ListCase{"Required389", EncryptionRequired, false, "pw", "RFB 003.889\n", {1, 19},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"Optional33", EncryptionOptional, false, "pw", "RFB 003.003\n", U32(2),
                 ServerHandshake::ReadingResponse},
        ListCase{"Optional33None", EncryptionOptional, false, "", "RFB 003.003\n", U32(1),
                 ServerHandshake::ReadingClientInit},
        // 3.5 and text that is no version are served as 3.3.
        ListCase{"Optional35", EncryptionOptional, false, "", "RFB 003.005\n", U32(1),
                 ServerHandshake::ReadingClientInit},
        ListCase{"OptionalGarbage", EncryptionOptional, false, "", "RFB 00x.008\n", U32(1),
                 ServerHandshake::ReadingClientInit},
        ListCase{"Optional37", EncryptionOptional, false, "pw", "RFB 003.007\n", {2, 19, 2},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"Optional38", EncryptionOptional, false, "pw", "RFB 003.008\n", {2, 19, 2},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"Optional38None", EncryptionOptional, false, "", "RFB 003.008\n", {2, 19, 1},
                 ServerHandshake::ReadingSecurityType},
        // Over wss:// the transport is encrypted already.
        ListCase{"InsideTls38", EncryptionRequired, true, "pw", "RFB 003.008\n", {1, 2},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"InsideTls38None", EncryptionRequired, true, "", "RFB 003.008\n", {1, 1},
                 ServerHandshake::ReadingSecurityType},
        ListCase{"InsideTls33", EncryptionRequired, true, "pw", "RFB 003.003\n", U32(2),
                 ServerHandshake::ReadingResponse}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.name; });

// Plays a 3.7 or 3.8 viewer up to the choice of a security type.
class Negotiation {
public:
    Negotiation(HandshakeEncryption encryption, const char* version = "RFB 003.008\n",
                AuthThrottle* throttle = nullptr, GuessPacer* pacer = nullptr,
                AccessQuestions* questions = nullptr, const wchar_t* address = L"127.0.0.1")
        : stream(address), tls(address)
    {
        security.encryption = encryption;
        security.pacer = pacer;
        security.questions = questions;
        handshake.reset(new ServerHandshake(&stream, throttle, true, security));
        EXPECT_TRUE(handshake->Start(now));
        Feed(handshake.get(), Text(version), now);
        list = stream.Take();
        list.erase(list.begin(), list.begin() + RfbVersionSize);
    }

    // Chooses type; what the server sent in answer.
    Bytes Choose(uint8_t type)
    {
        Feed(handshake.get(), {type}, now);
        return stream.Take();
    }

    // VeNCrypt up to the TLS step: version and subtype; what the server sent.
    Bytes VenCrypt(Bytes version, uint32_t subtype)
    {
        Bytes sent = Choose(19);
        if (Feed(handshake.get(), version, now)) {
            sent = Join(sent, stream.Take());
            Feed(handshake.get(), U32(subtype), now);
        }
        return Join(sent, stream.Take());
    }

    // The TLS step with the recording TLS stream: it turns Ready, Resume goes on in it.
    void StartTls()
    {
        ASSERT_EQ(handshake->CurrentStep(), ServerHandshake::AwaitingTls);
        tls.ready = false;
        ASSERT_TRUE(handshake->UseStream(&tls, now));
        EXPECT_TRUE(handshake->WaitsForStream());
        EXPECT_TRUE(handshake->Resume(now));
        EXPECT_TRUE(tls.sent.empty());
        EXPECT_FALSE(handshake->Expired(now + ServerHandshake::MessageLimitMs - 1));
        EXPECT_TRUE(handshake->Expired(now + ServerHandshake::MessageLimitMs));
        tls.ready = true;
        ASSERT_TRUE(handshake->Resume(now));
        EXPECT_TRUE(stream.sent.empty()) << "sent past TLS";
    }

    // Answers the challenge sent on out with password.
    bool Answer(RecordingStream* out, const char* password)
    {
        Bytes challenge = out->Take();
        EXPECT_EQ(challenge.size(), static_cast<size_t>(RfbChallengeSize));
        return Feed(handshake.get(), Response(challenge, password), now);
    }

    RecordingStream stream;
    RecordingStream tls;
    HandshakeSecurity security;
    std::unique_ptr<ServerHandshake> handshake;
    Bytes list;
    uint32_t now = 1000;
};

struct VenCryptCase {
    const char* name;
    const char* stored;
    Bytes version;
    uint32_t subtype;
    Bytes expected;  // after the choice of 19
    ServerHandshake::Step step;
};

void PrintTo(const VenCryptCase& c, std::ostream* out)
{
    *out << c.name;
}

class VenCryptTest : public SecureHandshakeTest,
                     public ::testing::WithParamInterface<VenCryptCase> {};

TEST_P(VenCryptTest, NegotiatesVersionAndSubtype)
{
    const VenCryptCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    Negotiation viewer(EncryptionRequired);
    EXPECT_EQ(viewer.VenCrypt(c.version, c.subtype), c.expected);
    EXPECT_EQ(viewer.handshake->CurrentStep(), c.step);
    EXPECT_EQ(viewer.handshake->Wanted(), 0u);
}

const Bytes VncSubtypes = {0, 2, 0, 1, 0, 0, 1, 5};   // 0.2, fine, one: 261
const Bytes NoneSubtypes = {0, 2, 0, 1, 0, 0, 1, 4};  // 0.2, fine, one: 260

INSTANTIATE_TEST_SUITE_P(
    Cases, VenCryptTest,
    ::testing::Values(
        VenCryptCase{"X509Vnc", "pw", {0, 2}, 261, Join(VncSubtypes, {1}),
                     ServerHandshake::AwaitingTls},
        VenCryptCase{"X509None", "", {0, 2}, 260, Join(NoneSubtypes, {1}),
                     ServerHandshake::AwaitingTls},
        // The subtype not offered, anonymous TLS and plain ones are refused.
        VenCryptCase{"NoneWithPassword", "pw", {0, 2}, 260, Join(VncSubtypes, {0}),
                     ServerHandshake::Failed},
        VenCryptCase{"VncWithoutPassword", "", {0, 2}, 261, Join(NoneSubtypes, {0}),
                     ServerHandshake::Failed},
        VenCryptCase{"AnonymousTls", "pw", {0, 2}, 258, Join(VncSubtypes, {0}),
                     ServerHandshake::Failed},
        VenCryptCase{"Plain", "pw", {0, 2}, 256, Join(VncSubtypes, {0}),
                     ServerHandshake::Failed},
        VenCryptCase{"HugeSubtype", "pw", {0, 2}, 0xFFFFFFFFu, Join(VncSubtypes, {0}),
                     ServerHandshake::Failed},
        // Versions other than 0.2: a failure byte and the end.
        VenCryptCase{"Version01", "pw", {0, 1}, 261, {0, 2, 1}, ServerHandshake::Failed},
        VenCryptCase{"Version03", "pw", {0, 3}, 261, {0, 2, 1}, ServerHandshake::Failed},
        VenCryptCase{"Version12", "pw", {1, 2}, 261, {0, 2, 1}, ServerHandshake::Failed}),
    [](const ::testing::TestParamInfo<VenCryptCase>& info) { return info.param.name; });

TEST_F(SecureHandshakeTest, X509VncAuthenticatesInsideTls)
{
    testsupport::SetStoredPassword("secret");
    Negotiation viewer(EncryptionRequired);
    viewer.VenCrypt({0, 2}, 261);
    viewer.StartTls();
    EXPECT_EQ(viewer.handshake->CurrentStep(), ServerHandshake::ReadingResponse);
    ASSERT_TRUE(viewer.Answer(&viewer.tls, "secret"));
    EXPECT_EQ(viewer.tls.Take(), U32(0));
    ASSERT_TRUE(Feed(viewer.handshake.get(), {1}, viewer.now));
    EXPECT_EQ(viewer.handshake->CurrentStep(), ServerHandshake::Complete);
    EXPECT_FALSE(viewer.handshake->ViewOnly());
}

TEST_F(SecureHandshakeTest, X509NoneSendsTheResultOnceTlsIsReady)
{
    Negotiation viewer(EncryptionRequired);
    viewer.VenCrypt({0, 2}, 260);
    viewer.StartTls();
    EXPECT_EQ(viewer.tls.Take(), U32(0));
    EXPECT_EQ(viewer.handshake->CurrentStep(), ServerHandshake::ReadingClientInit);
}

TEST_F(SecureHandshakeTest, NoTlsLayerFailsTheHandshake)
{
    Negotiation viewer(EncryptionRequired);
    viewer.VenCrypt({0, 2}, 260);
    EXPECT_FALSE(viewer.handshake->UseStream(nullptr, viewer.now));
    EXPECT_EQ(viewer.handshake->CurrentStep(), ServerHandshake::Failed);
}

struct ResultCase {
    const char* name;
    const char* version;
    uint8_t type;
    const char* typed;  // null: no authentication
    Bytes expected;     // after the choice (the challenge cut out)
    ServerHandshake::Step step;
};

void PrintTo(const ResultCase& c, std::ostream* out)
{
    *out << c.name;
}

class SecurityResultTest : public SecureHandshakeTest,
                           public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SecurityResultTest, FollowsTheVersion)
{
    const ResultCase& c = GetParam();
    testsupport::SetStoredPassword(c.typed == nullptr ? "" : "secret");
    Negotiation viewer(EncryptionOptional, c.version);
    Bytes sent = viewer.Choose(c.type);
    if (c.typed != nullptr && viewer.handshake->CurrentStep() == ServerHandshake::ReadingResponse) {
        viewer.stream.sent = sent;
        viewer.Answer(&viewer.stream, c.typed);
        sent = viewer.stream.Take();
    }
    EXPECT_EQ(sent, c.expected);
    EXPECT_EQ(viewer.handshake->CurrentStep(), c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SecurityResultTest,
    ::testing::Values(
        ResultCase{"None38", "RFB 003.008\n", 1, nullptr, U32(0),
                   ServerHandshake::ReadingClientInit},
        // 3.7 has no result after None.
        ResultCase{"None37", "RFB 003.007\n", 1, nullptr, {},
                   ServerHandshake::ReadingClientInit},
        ResultCase{"Right38", "RFB 003.008\n", 2, "secret", U32(0),
                   ServerHandshake::ReadingClientInit},
        ResultCase{"Wrong38", "RFB 003.008\n", 2, "guess",
                   Join(U32(1), Reason("Wrong password")), ServerHandshake::Failed},
        // 3.7 has no reason after a failure.
        ResultCase{"Wrong37", "RFB 003.007\n", 2, "guess", U32(1), ServerHandshake::Failed},
        ResultCase{"NotOffered38", "RFB 003.008\n", 2, nullptr,
                   Join(U32(1), Reason("Security type not offered")), ServerHandshake::Failed},
        ResultCase{"NotOffered37", "RFB 003.007\n", 5, "secret", {}, ServerHandshake::Failed}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return info.param.name; });

TEST_F(SecureHandshakeTest, ARefusedAddressIsToldWhenToTryAgain)
{
    testsupport::SetStoredPassword("secret");
    uint32_t clock = 0;
    static uint32_t* clockValue = &clock;
    AuthThrottle throttle([]() -> uint32 { return *clockValue; });
    for (int i = 0; i < AuthThrottle::FailuresBeforeRefusal; ++i) {
        throttle.Judge("127.0.0.1", false);
    }
    // At the greeting, and after a right answer from an address refused meanwhile.
    Negotiation refused(EncryptionOptional, "RFB 003.008\n", &throttle);
    EXPECT_EQ(refused.list, Join({0}, Reason("Too many failed authentications: try again in "
                                             "10 s")));
    EXPECT_EQ(refused.handshake->CurrentStep(), ServerHandshake::Failed);

    AuthThrottle fresh([]() -> uint32 { return *clockValue; });
    Negotiation viewer(EncryptionOptional, "RFB 003.008\n", &fresh);
    viewer.stream.sent = viewer.Choose(2);
    for (int i = 0; i < AuthThrottle::FailuresBeforeRefusal; ++i) {
        fresh.Judge("127.0.0.1", false);
    }
    clock = 2500;
    viewer.Answer(&viewer.stream, "secret");
    EXPECT_EQ(viewer.stream.Take(), Join(U32(1), Reason("Too many failed authentications: try "
                                                         "again in 8 s")));

    // The failure that starts the refusal says both.
    clock = 0;
    AuthThrottle another([]() -> uint32 { return *clockValue; });
    for (int i = 0; i + 1 < AuthThrottle::FailuresBeforeRefusal; ++i) {
        another.Judge("127.0.0.1", false);
    }
    Negotiation last(EncryptionOptional, "RFB 003.008\n", &another);
    last.stream.sent = last.Choose(2);
    last.Answer(&last.stream, "guess");
    EXPECT_EQ(last.stream.Take(),
              Join(U32(1), Reason("Wrong password. Too many failed authentications: try again "
                                  "in 10 s")));
}

struct ViewOnlyCase {
    const char* name;
    const char* full;
    const char* view;
    const char* typed;
    bool admitted;
    bool viewOnly;
};

class ViewOnlyPasswordTest : public SecureHandshakeTest,
                             public ::testing::WithParamInterface<ViewOnlyCase> {};

TEST_P(ViewOnlyPasswordTest, EitherPasswordLetsInAndTellsWhich)
{
    const ViewOnlyCase& c = GetParam();
    testsupport::SetStoredPassword(c.full);
    testsupport::SetStoredViewPassword(c.view);
    AuthThrottle throttle;
    RecordingStream stream;
    ServerHandshake handshake(&stream, &throttle, true);
    ASSERT_TRUE(handshake.Start(0));
    ASSERT_TRUE(Feed(&handshake, Text("RFB 003.003\n"), 0));
    Bytes sent = stream.Take();
    ASSERT_EQ(sent.size(), RfbVersionSize + 4u + RfbChallengeSize);
    EXPECT_EQ(Bytes(sent.begin() + RfbVersionSize, sent.begin() + RfbVersionSize + 4), U32(2));
    Bytes challenge(sent.end() - RfbChallengeSize, sent.end());
    Feed(&handshake, Response(challenge, c.typed), 0);
    EXPECT_EQ(stream.Take(), U32(c.admitted ? 0 : 1));
    EXPECT_EQ(handshake.ViewOnly(), c.viewOnly);
    // Only a failure with neither counts.
    EXPECT_EQ(throttle.Failures("127.0.0.1"), c.admitted ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Passwords, ViewOnlyPasswordTest,
    ::testing::Values(ViewOnlyCase{"Full", "secret", "look", "secret", true, false},
                      ViewOnlyCase{"View", "secret", "look", "look", true, true},
                      ViewOnlyCase{"Neither", "secret", "look", "guess", false, false},
                      // The same text for both gives full access.
                      ViewOnlyCase{"SameText", "same", "same", "same", true, false},
                      ViewOnlyCase{"OnlyView", "", "look", "look", true, true},
                      // With only the view-only password stored, an empty answer is no key.
                      ViewOnlyCase{"OnlyViewEmptyTyped", "", "look", "", false, false}),
    [](const ::testing::TestParamInfo<ViewOnlyCase>& info) { return info.param.name; });

struct AnswerCase {
    const char* name;
    const char* version;
    int answer;  // 1 accept, 0 reject, -1 silence
    Bytes expected;  // after the answer (or the silence)
    ServerHandshake::Step step;
};

void PrintTo(const AnswerCase& c, std::ostream* out)
{
    *out << c.name;
}

class AccessQuestionTest : public SecureHandshakeTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AccessQuestionTest, TheLocalUsersAnswerDecides)
{
    const AnswerCase& c = GetParam();
    AccessQuestions questions;
    Negotiation viewer(EncryptionOptional, c.version, nullptr, nullptr, &questions);
    const bool v38 = std::string(c.version) == "RFB 003.008\n";
    if (v38) {
        // Asked once authenticated, before the result.
        EXPECT_EQ(viewer.Choose(1), Bytes{});
    } else {
        viewer.stream.Take();
        ASSERT_TRUE(Feed(viewer.handshake.get(), {1}, viewer.now));
    }
    ASSERT_EQ(viewer.handshake->CurrentStep(), ServerHandshake::AwaitingAnswer);
    AccessQuestions::Question question;
    ASSERT_TRUE(questions.Oldest(&question));
    EXPECT_STREQ(question.address, "127.0.0.1");
    EXPECT_FALSE(viewer.handshake->WaitsForStream());
    EXPECT_TRUE(viewer.handshake->Resume(viewer.now + 5000));
    EXPECT_EQ(viewer.stream.Take(), Bytes{});

    uint32_t at = viewer.now + 5000;
    if (c.answer >= 0) {
        EXPECT_TRUE(questions.AnswerOldest(c.answer == 1));
    } else {
        at = viewer.now + AccessQuestions::AnswerLimitMs;
    }
    viewer.handshake->Resume(at);
    EXPECT_EQ(viewer.stream.Take(), c.expected);
    EXPECT_EQ(viewer.handshake->CurrentStep(), c.step);
    // The question is gone either way.
    EXPECT_FALSE(questions.Oldest(&question));
    EXPECT_FALSE(questions.AnswerOldest(true));
}

const Bytes Rejected38 = Join(U32(1), Reason("Access rejected by the local user"));

INSTANTIATE_TEST_SUITE_P(
    Answers, AccessQuestionTest,
    ::testing::Values(
        AnswerCase{"Accept38", "RFB 003.008\n", 1, U32(0), ServerHandshake::ReadingClientInit},
        AnswerCase{"Reject38", "RFB 003.008\n", 0, Rejected38, ServerHandshake::Failed},
        AnswerCase{"Silence38", "RFB 003.008\n", -1, Rejected38, ServerHandshake::Failed},
        // 3.3 is asked after ClientInit and rejected by withholding ServerInit.
        AnswerCase{"Accept33", "RFB 003.003\n", 1, {}, ServerHandshake::Complete},
        AnswerCase{"Reject33", "RFB 003.003\n", 0, {}, ServerHandshake::Failed},
        AnswerCase{"Silence33", "RFB 003.003\n", -1, {}, ServerHandshake::Failed}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST_F(SecureHandshakeTest, WrongAnswersAreJudgedAtTheGlobalPaceAndRightOnesAtOnce)
{
    testsupport::SetStoredPassword("secret");
    AuthThrottle throttle;
    GuessPacer pacer;
    const wchar_t* addresses[] = {L"127.0.0.2", L"127.0.0.3", L"127.0.0.4"};
    std::vector<std::unique_ptr<Negotiation>> viewers;
    for (const wchar_t* address : addresses) {
        viewers.emplace_back(new Negotiation(EncryptionOptional, "RFB 003.008\n", &throttle,
                                             &pacer, nullptr, address));
        viewers.back()->stream.sent = viewers.back()->Choose(2);
    }
    // Two wrong answers at the same moment: the first is judged, the second waits its turn.
    viewers[0]->Answer(&viewers[0]->stream, "guess1");
    viewers[1]->Answer(&viewers[1]->stream, "guess2");
    EXPECT_EQ(viewers[0]->stream.Take(), Join(U32(1), Reason("Wrong password")));
    EXPECT_EQ(viewers[0]->handshake->CurrentStep(), ServerHandshake::Lingering);
    EXPECT_EQ(viewers[1]->handshake->CurrentStep(), ServerHandshake::Judging);
    EXPECT_EQ(viewers[1]->stream.Take(), Bytes{});
    EXPECT_EQ(pacer.FailuresJudged(), 1u);
    // A right answer meanwhile is not held up.
    viewers[2]->Answer(&viewers[2]->stream, "secret");
    EXPECT_EQ(viewers[2]->stream.Take(), U32(0));

    const uint32_t now = viewers[0]->now;
    EXPECT_EQ(viewers[1]->handshake->MsLeft(now + 40), 60u);
    EXPECT_TRUE(viewers[1]->handshake->Resume(now + GuessPacer::FailureSpacingMs - 1));
    EXPECT_EQ(viewers[1]->handshake->CurrentStep(), ServerHandshake::Judging);
    EXPECT_TRUE(viewers[1]->handshake->Resume(now + GuessPacer::FailureSpacingMs));
    EXPECT_EQ(viewers[1]->stream.Take(), Join(U32(1), Reason("Wrong password")));
    EXPECT_EQ(pacer.FailuresJudged(), 2u);

    // The failed ones are held before their close.
    EXPECT_TRUE(viewers[0]->handshake->Resume(now + GuessPacer::FailedLingerMs - 1));
    EXPECT_FALSE(viewers[0]->handshake->Resume(now + GuessPacer::FailedLingerMs));
    EXPECT_EQ(viewers[0]->handshake->CurrentStep(), ServerHandshake::Failed);
}

}  // namespace
