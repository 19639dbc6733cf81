// The handshake of one viewer, over loopback against a real screen grabber: greetings,
// security None and VNC authentication, ClientInit and ServerInit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "auth/AuthThrottle.h"
#include "auth/VncAuth.h"
#include "platform/Store.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/RfbTestClient.h"

using testsupport::CapturedLog;
using testsupport::ClientConnectionHarness;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

// On the host a small virtual screen; under Wine the display is the desktop's.
class HandshakeTest : public ::testing::Test {
protected:
    HandshakeTest() : screen("VTS_SCREEN", std::string("virtual:320x200x16")) {}
    ~HandshakeTest() override { testsupport::SetStoredPassword(""); }

    std::vector<uint8_t> ExpectedServerInit()
    {
        ServerInitHeader header;
        harness->Grabber().GetServerInit(&header);
        std::vector<uint8_t> wire(24);
        wire[0] = static_cast<uint8_t>(header.framebufferWidth >> 8);
        wire[1] = static_cast<uint8_t>(header.framebufferWidth);
        wire[2] = static_cast<uint8_t>(header.framebufferHeight >> 8);
        wire[3] = static_cast<uint8_t>(header.framebufferHeight);
        WritePixelFormat(header.format, &wire[4]);
        wire[20] = 0;
        wire[21] = 0;
        wire[22] = 0;
        wire[23] = 4;
        const char* name = "ZYRK";
        wire.insert(wire.end(), name, name + 4);
        return wire;
    }

    // Sends the rest of the viewer's side up to ServerInit and returns what the server sent.
    std::vector<uint8_t> FinishAndReadServerInit()
    {
        std::vector<uint8_t> init(28);
        if (!client.SendClientInit() || !client.Receive(init.data(), init.size())) {
            init.clear();
        }
        return init;
    }

    ScopedEnvironment screen;
    std::unique_ptr<ClientConnectionHarness> harness{new ClientConnectionHarness()};
    RfbTestClient client;
};

struct GreetingCase {
    const char* name;
    bool rfbProtocol;
    const char* greeting;
    const char* viewerVersion;  // any 12 bytes
};

class GreetingTest : public HandshakeTest, public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingTest, GreetsThenOffersNoneAndSendsServerInit)
{
    const GreetingCase& c = GetParam();
    testsupport::SetStoredPassword("");
    ASSERT_TRUE(harness->Accept(&client, c.rfbProtocol));

    EXPECT_EQ(client.ReadVersion(), c.greeting);
    ASSERT_TRUE(client.Send(c.viewerVersion, 12));
    uint8_t security[4];
    ASSERT_TRUE(client.Receive(security, 4));
    EXPECT_EQ(std::vector<uint8_t>(security, security + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    // Nothing more until the viewer sends ClientInit.
    EXPECT_TRUE(client.Silent(300));

    EXPECT_EQ(FinishAndReadServerInit(), ExpectedServerInit());
    EXPECT_TRUE(harness->WaitAdmitted());
    EXPECT_TRUE(client.Silent(200));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, GreetingTest,
    ::testing::Values(GreetingCase{"Own", false, "VTP 001.001\n", "RFB 003.003\n"},
                      GreetingCase{"Standard", true, "RFB 003.003\n", "RFB 003.008\n"},
                      GreetingCase{"AnyBytes", false, "VTP 001.001\n",
                                   "\0\1\2\3\4\5\6\7\x08\x09\x0a\xff"}),
    [](const ::testing::TestParamInfo<GreetingCase>& info) { return info.param.name; });

struct AuthCase {
    const char* name;
    const char* stored;
    const char* typed;     // null: the viewer closes instead of answering
    int delayMs;           // before the response is sent
    int expectedResult;    // -1: no SecurityResult at all
    bool admitted;
};

class AuthenticationTest : public HandshakeTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthenticationTest, ChecksTheResponseAgainstTheStoredPassword)
{
    const AuthCase& c = GetParam();
    testsupport::SetStoredPassword(c.stored);
    ASSERT_TRUE(harness->Accept(&client));

    ASSERT_EQ(client.ReadVersion().size(), 12u);
    ASSERT_TRUE(client.SendVersion());
    uint32_t security = 0;
    ASSERT_TRUE(client.ReadUint32(&security));
    ASSERT_EQ(security, 2u);
    uint8_t challenge[16];
    ASSERT_TRUE(client.Receive(challenge, sizeof challenge));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    if (c.typed == nullptr) {
        // The server sees the close at once rather than waiting out the response's limit.
        client.Close();
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(harness->WaitAdmitted());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        return;
    }
    EncryptChallenge(challenge, c.typed);
    client.Send(challenge, sizeof challenge);

    uint32_t result = 99;
    ASSERT_TRUE(client.ReadUint32(&result));
    EXPECT_EQ(result, static_cast<uint32_t>(c.expectedResult));
    if (c.admitted) {
        EXPECT_EQ(FinishAndReadServerInit(), ExpectedServerInit());
        EXPECT_TRUE(harness->WaitAdmitted());
    } else {
        EXPECT_FALSE(harness->WaitAdmitted());
        size_t received = 99;
        EXPECT_TRUE(client.WaitForClose(2000, &received));
        EXPECT_EQ(received, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Responses, AuthenticationTest,
    ::testing::Values(AuthCase{"Right", "secret", "secret", 0, 0, true},
                      // Only the first 8 characters count, on both sides.
                      AuthCase{"EightCharacters", "12345678", "123456789", 0, 0, true},
                      AuthCase{"Wrong", "secret", "Secret", 0, 1, false},
                      AuthCase{"Empty", "secret", "", 0, 1, false},
                      // Viewers ask a person for the password once the challenge is in.
                      AuthCase{"TypedByAPerson", "secret", "secret", 5000, 0, true},
                      AuthCase{"ViewerLeaves", "secret", nullptr, 0, -1, false}),
    [](const ::testing::TestParamInfo<AuthCase>& info) { return info.param.name; });

// A viewer that is closed after the version exchange, before it learns the security type.
void ExpectClosedAfterGreeting(RfbTestClient* client, ClientConnectionHarness* harness)
{
    ASSERT_EQ(client->ReadVersion().size(), 12u);
    ASSERT_TRUE(client->SendVersion());
    EXPECT_FALSE(harness->WaitAdmitted());
    size_t received = 99;
    EXPECT_TRUE(client->WaitForClose(2000, &received));
    EXPECT_EQ(received, 0u);
}

// A stored value of another type is no reason to let anyone in.
TEST_F(HandshakeTest, UnusableStoredValueRefusesEveryViewer)
{
    testsupport::SetStoredPassword("secret");
    {
        StoreKey key;
        StoreDisposition disposition;
        ASSERT_TRUE(key.Create(L"SOFTWARE\\Tessaro\\VTS", StoreAllAccess, &disposition));
        const uint8 text[8] = {'s', 0, 'e', 0, 'c', 0, 0, 0};
        ASSERT_TRUE(key.SetValue(L"pwd", StoreTypeString, text, sizeof text));
    }
    CapturedLog log;
    ASSERT_TRUE(harness->Accept(&client));
    ExpectClosedAfterGreeting(&client, harness.get());
    EXPECT_TRUE(log.Contains("the stored password is not a binary value: 127.0.0.1 refused\n"))
        << log.Text();
}

// The server's throttle through real handshakes: five wrong answers, then the address is
// closed after the greeting, the right password included.
TEST_F(HandshakeTest, FiveWrongAnswersCloseTheAddressAfterTheGreeting)
{
    testsupport::SetStoredPassword("secret");
    AuthThrottle throttle;
    harness->UseThrottle(&throttle);
    CapturedLog log;
    for (int i = 0; i < AuthThrottle::FailuresBeforeRefusal; ++i) {
        SCOPED_TRACE(i);
        RfbTestClient guesser;
        ASSERT_TRUE(harness->Accept(&guesser));
        uint32_t security = 0, result = 0;
        ASSERT_EQ(guesser.ReadVersion().size(), 12u);
        ASSERT_TRUE(guesser.SendVersion());
        ASSERT_TRUE(guesser.ReadUint32(&security));
        ASSERT_EQ(security, 2u);
        ASSERT_TRUE(guesser.AnswerChallenge("guess" + std::to_string(i)));
        ASSERT_TRUE(guesser.ReadUint32(&result));
        EXPECT_EQ(result, 1u);
        EXPECT_FALSE(harness->WaitAdmitted());
    }
    EXPECT_TRUE(log.Contains("127.0.0.1: 5 failed authentications, refused for 10000 ms\n"))
        << log.Text();
    ASSERT_TRUE(harness->Accept(&client));
    ExpectClosedAfterGreeting(&client, harness.get());
    EXPECT_TRUE(log.Contains("127.0.0.1 refused after 5 failed authentications (")) << log.Text();
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Handshakes that run at once and answer their challenges together: five are judged, every
// other one hears the same failure unjudged. Each runs in a pending table of its own, so the
// throttle is asked from as many threads at once.
TEST_F(HandshakeTest, ParallelHandshakesOfOneAddressGetFiveGuesses)
{
    testsupport::SetStoredPassword("secret");
    AuthThrottle throttle;
    CapturedLog log;
    const int count = 12;
    std::vector<std::unique_ptr<ClientConnectionHarness>> harnesses;
    std::vector<std::unique_ptr<RfbTestClient>> guessers;
    for (int i = 0; i < count; ++i) {
        harnesses.emplace_back(new ClientConnectionHarness());
        guessers.emplace_back(new RfbTestClient());
        harnesses[i]->UseThrottle(&throttle);
        ASSERT_TRUE(harnesses[i]->Accept(guessers[i].get()));
        uint32_t security = 0;
        ASSERT_EQ(guessers[i]->ReadVersion().size(), 12u);
        ASSERT_TRUE(guessers[i]->SendVersion());
        ASSERT_TRUE(guessers[i]->ReadUint32(&security));
        ASSERT_EQ(security, 2u);
    }
    // Every challenge is out before any answer goes back.
    std::vector<std::thread> answers;
    for (int i = 0; i < count; ++i) {
        answers.emplace_back([&, i] { guessers[i]->AnswerChallenge("guess" + std::to_string(i)); });
    }
    for (std::thread& t : answers)
        t.join();
    for (int i = 0; i < count; ++i) {
        uint32_t result = 99;
        ASSERT_TRUE(guessers[i]->ReadUint32(&result));
        EXPECT_EQ(result, 1u);
        EXPECT_FALSE(harnesses[i]->WaitAdmitted());
    }
    EXPECT_EQ(throttle.Failures("127.0.0.1"), 5u);
    EXPECT_EQ(Occurrences(log.Text(), "authentication failed\n"), 5u) << log.Text();
    // Seven refused, logged at the first, second and fourth.
    EXPECT_EQ(Occurrences(log.Text(), "127.0.0.1 refused after 5 failed"), 3u) << log.Text();
}

}  // namespace
