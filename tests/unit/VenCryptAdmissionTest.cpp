// VeNCrypt through the real pending table: the table puts the TLS layer over the stream when
// the handshake asks for it and goes on inside the new stream once that is ready. The TLS
// layer is the pass-through stand-in, so the viewer's bytes stay readable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "auth/VncAuth.h"
#include "support/ClientConnectionHarness.h"
#include "support/Environment.h"
#include "support/PassThroughTls.h"
#include "support/RfbTestClient.h"

using testsupport::ClientConnectionHarness;
using testsupport::PassThroughTlsLayer;
using testsupport::RfbTestClient;
using testsupport::ScopedEnvironment;

namespace {

using Bytes = std::vector<uint8_t>;

class VenCryptAdmissionTest : public ::testing::Test {
protected:
    VenCryptAdmissionTest() : screen("VTS_SCREEN", std::string("virtual:320x200x16")) {}
    ~VenCryptAdmissionTest() override { testsupport::SetStoredPassword(""); }

    Bytes Read(size_t count)
    {
        Bytes bytes(count);
        if (!client.Receive(bytes.data(), count)) {
            bytes.clear();
        }
        return bytes;
    }

    // Up to the subtype's acknowledgement.
    void Negotiate(uint32_t subtype, uint8_t expectedSubtypeLow)
    {
        harness.Options().tlsMode = TlsRequired;
        harness.UseSecurity(nullptr, nullptr, useTls ? &tls : nullptr);
        ASSERT_TRUE(harness.Accept(&client, true));
        EXPECT_EQ(client.ReadVersion(), "RFB 003.008\n");
        ASSERT_TRUE(client.SendVersion("RFB 003.008\n"));
        EXPECT_EQ(Read(2), (Bytes{1, 19}));
        ASSERT_TRUE(client.SendBytes({19}));
        EXPECT_EQ(Read(2), (Bytes{0, 2}));
        ASSERT_TRUE(client.SendBytes({0, 2}));
        EXPECT_EQ(Read(6), (Bytes{0, 1, 0, 0, 1, expectedSubtypeLow}));
        ASSERT_TRUE(client.SendBytes({static_cast<uint8_t>(subtype >> 24),
                                      static_cast<uint8_t>(subtype >> 16),
                                      static_cast<uint8_t>(subtype >> 8),
                                      static_cast<uint8_t>(subtype)}));
        EXPECT_EQ(Read(1), (Bytes{1}));
    }

    bool ClosedWithNothingMore()
    {
        size_t received = 99;
        return !harness.WaitAdmitted(10000) && client.WaitForClose(2000, &received) &&
               received == 0;
    }

    ScopedEnvironment screen;
    ClientConnectionHarness harness;
    PassThroughTlsLayer tls;
    bool useTls = true;
    RfbTestClient client;
};

TEST_F(VenCryptAdmissionTest, X509VncAuthenticatesInsideTheTlsStreamAndIsAdmitted)
{
    testsupport::SetStoredPassword("secret");
    Negotiate(261, 5);
    // Nothing comes before the TLS handshake is done.
    EXPECT_TRUE(client.Silent(200));
    ASSERT_TRUE(client.Send(testsupport::PassThroughTlsStream::HelloText, 4));
    EXPECT_TRUE(client.AnswerChallenge("secret"));
    uint32_t result = 99;
    ASSERT_TRUE(client.ReadUint32(&result));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(client.SendClientInit());
    EXPECT_TRUE(client.ReadServerInit());
    EXPECT_EQ(client.width, static_cast<int>(harness.Grabber().Width()));
    EXPECT_TRUE(harness.WaitAdmitted());
    EXPECT_EQ(tls.wrapped, 1);
}

TEST_F(VenCryptAdmissionTest, X509NoneIsAdmittedOnceTlsIsReady)
{
    Negotiate(260, 4);
    ASSERT_TRUE(client.Send(testsupport::PassThroughTlsStream::HelloText, 4));
    uint32_t result = 99;
    ASSERT_TRUE(client.ReadUint32(&result));
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(client.SendClientInit());
    EXPECT_TRUE(client.ReadServerInit());
    EXPECT_TRUE(harness.WaitAdmitted());
}

TEST_F(VenCryptAdmissionTest, AFailedTlsHandshakeClosesTheConnection)
{
    Negotiate(260, 4);
    ASSERT_TRUE(client.Send("SSL?", 4));
    EXPECT_TRUE(ClosedWithNothingMore());
}

TEST_F(VenCryptAdmissionTest, WithoutATlsLayerTheViewerIsClosed)
{
    useTls = false;
    Negotiate(260, 4);
    EXPECT_TRUE(ClosedWithNothingMore());
}

}  // namespace
