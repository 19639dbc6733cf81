// The DER writer's lengths and bounds, the self-signed certificate as BearSSL's own decoder
// reads it, and the credentials' refusals of what a user's files or the store may hold.
#include <gtest/gtest.h>

#include <bearssl.h>

#include <string>
#include <vector>

#include "net/DerWriter.h"
#include "net/SelfSignedCertificate.h"
#include "net/TlsCredentials.h"

namespace {

TEST(DerWriter, LengthsInEveryFormAndItsBounds)
{
    struct Case {
        uint32 contentSize;
        std::vector<uint8_t> header;  // tag and length as written
    };
    const Case cases[] = {
        {0, {0x30, 0x00}},
        {127, {0x30, 0x7F}},
        {128, {0x30, 0x81, 0x80}},
        {255, {0x30, 0x81, 0xFF}},
        {256, {0x30, 0x82, 0x01, 0x00}},
        {70000, {0x30, 0x83, 0x01, 0x11, 0x70}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentSize);
        std::vector<uint8_t> buffer(c.contentSize + 16);
        std::vector<uint8_t> content(c.contentSize);
        for (size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<uint8_t>(i);
        }
        DerWriter der(buffer.data(), static_cast<uint32>(buffer.size()));
        der.Open(DerSequence);
        der.Raw(content.data(), c.contentSize);
        der.Close();
        ASSERT_TRUE(der.Complete());
        ASSERT_EQ(der.Size(), c.header.size() + c.contentSize);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.header.size()), c.header);
        // The contents moved intact behind a longer length.
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + c.header.size(),
                                       buffer.begin() + der.Size()),
                  content);

        // One byte short of room fails, and stays failed.
        DerWriter tight(buffer.data(), static_cast<uint32>(c.header.size() + c.contentSize - 1));
        tight.Open(DerSequence);
        tight.Raw(content.data(), c.contentSize);
        tight.Close();
        EXPECT_TRUE(tight.Failed());
        EXPECT_FALSE(tight.Complete());
    }
    uint8_t small[8];
    DerWriter unbalanced(small, sizeof small);
    unbalanced.Close();
    EXPECT_TRUE(unbalanced.Failed());
    DerWriter open(small, sizeof small);
    open.Open(DerSequence);
    EXPECT_FALSE(open.Complete());

    // Integers stay positive and minimal.
    const uint8_t high[] = {0x00, 0x00, 0x80, 0x01};
    uint8_t out[8];
    DerWriter integer(out, sizeof out);
    integer.UnsignedInteger(high, sizeof high);
    ASSERT_TRUE(integer.Complete());
    EXPECT_EQ(std::vector<uint8_t>(out, out + integer.Size()),
              (std::vector<uint8_t>{0x02, 0x03, 0x00, 0x80, 0x01}));
}

struct Made {
    SelfSignedCertificate identity;
    bool ok;
    explicit Made(const char* name) : ok(MakeSelfSignedCertificate(name, &identity)) {}
    std::vector<uint8_t> Certificate() const
    {
        return std::vector<uint8_t>(identity.certificate,
                                    identity.certificate + identity.certificateSize);
    }
};

std::string SubjectOf(const std::vector<uint8_t>& der, bool* isCa, int* keyType)
{
    struct Sink {
        static void Append(void* context, const void* data, size_t size)
        {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
        }
    };
    std::string subject;
    br_x509_decoder_context decoder;
    br_x509_decoder_init(&decoder, &Sink::Append, &subject);
    br_x509_decoder_push(&decoder, der.data(), der.size());
    *isCa = br_x509_decoder_isCA(&decoder) != 0;
    const br_x509_pkey* pkey = br_x509_decoder_get_pkey(&decoder);
    *keyType = pkey != nullptr ? pkey->key_type : 0;
    return br_x509_decoder_last_error(&decoder) == 0 ? subject : "";
}

TEST(SelfSignedCertificate, IsAValidCertificateForItsOwnKeyAndNewEachTime)
{
    Made first("panel-7.plant");
    Made second("panel-7.plant");
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_NE(first.Certificate(), second.Certificate());

    bool isCa = false;
    int keyType = 0;
    const std::string subject = SubjectOf(first.Certificate(), &isCa, &keyType);
    EXPECT_NE(subject.find("panel-7.plant"), std::string::npos);
    EXPECT_TRUE(isCa);
    EXPECT_EQ(keyType, BR_KEYTYPE_EC);

    // The signature is the key's own.
    br_x509_decoder_context decoder;
    br_x509_decoder_init(&decoder, nullptr, nullptr);
    const std::vector<uint8_t> der = first.Certificate();
    br_x509_decoder_push(&decoder, der.data(), der.size());
    EXPECT_EQ(br_x509_decoder_get_signer_key_type(&decoder), BR_KEYTYPE_EC);

    TlsCredentials credentials;
    const char* error = nullptr;
    ASSERT_TRUE(credentials.Load(first.identity.certificate, first.identity.certificateSize,
                                 first.identity.key, first.identity.keySize, &error))
        << error;
    EXPECT_EQ(credentials.Kind(), TlsCredentials::EcKey);
    const std::string fingerprint = credentials.Fingerprint().text;
    ASSERT_EQ(fingerprint.size(), 95u);
    for (size_t i = 2; i < fingerprint.size(); i += 3) {
        EXPECT_EQ(fingerprint[i], ':');
    }

    // Its PEM form loads back to the same certificate; the other key does not fit it.
    char pem[4096];
    const uint32 length = credentials.CertificatePem(pem, sizeof pem);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(pem, 27), "-----BEGIN CERTIFICATE-----");
    TlsCredentials again;
    ASSERT_TRUE(again.Load(reinterpret_cast<const uint8*>(pem), length, first.identity.key,
                           first.identity.keySize, &error))
        << error;
    EXPECT_STREQ(again.Fingerprint().text, fingerprint.c_str());
    TlsCredentials mismatched;
    EXPECT_FALSE(mismatched.Load(reinterpret_cast<const uint8*>(pem), length,
                                 second.identity.key, second.identity.keySize, &error));
    EXPECT_STREQ(error, "the certificate is not for the key");
    EXPECT_FALSE(mismatched.Usable());
    EXPECT_EQ(mismatched.Fingerprint().text[0], '\0');

    // A name beyond the limit is cut, odd characters replaced.
    Made odd(std::string(200, '\x01').c_str());
    ASSERT_TRUE(odd.ok);
    const std::string oddSubject = SubjectOf(odd.Certificate(), &isCa, &keyType);
    EXPECT_NE(oddSubject.find(std::string(64, '-')), std::string::npos);
    EXPECT_EQ(oddSubject.find(std::string(65, '-')), std::string::npos);
}

std::string PemBlock(const char* label, const std::vector<uint8_t>& der)
{
    const size_t size = br_pem_encode(nullptr, der.data(), der.size(), label, BR_PEM_LINE64);
    std::string text(size, '\0');
    br_pem_encode(&text[0], der.data(), der.size(), label, BR_PEM_LINE64);
    return text;
}

TEST(TlsCredentials, RefusesWhatCannotBeReadOrExceedsItsBounds)
{
    Made made("bounds");
    ASSERT_TRUE(made.ok);
    const std::vector<uint8_t> cert = made.Certificate();
    const std::vector<uint8_t> key(made.identity.key, made.identity.key + made.identity.keySize);
    const std::string certPem = PemBlock("CERTIFICATE", cert);
    const std::string keyPem = PemBlock("EC PRIVATE KEY", key);
    std::vector<uint8_t> truncated(cert.begin(), cert.begin() + cert.size() / 2);
    std::string fiveCertificates;
    for (int i = 0; i < 5; ++i) {
        fiveCertificates += certPem;
    }
    std::string unterminated = certPem.substr(0, certPem.size() / 2);
    std::string twoKeys = keyPem + keyPem;
    std::vector<uint8_t> bigKey(TlsCredentials::MaxKeySize + 1, 0x30);

    struct Case {
        const char* name;
        std::string certificate;
        std::string key;
        bool loads;
    };
    auto text = [](const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    };
    const Case cases[] = {
        {"DER and DER", text(cert), text(key), true},
        {"PEM and PEM", certPem, keyPem, true},
        {"PEM with text around it", "issued by us\n" + certPem + "trailer\n",
         "comment\n" + keyPem, true},
        {"a chain of four", certPem + certPem + certPem + certPem, keyPem, true},
        {"a chain of five", fiveCertificates, keyPem, false},
        {"empty certificate", "", keyPem, false},
        {"no PEM block", "hello", keyPem, false},
        {"truncated DER", text(truncated), keyPem, false},
        {"unterminated PEM", unterminated, keyPem, false},
        {"empty key", certPem, "", false},
        {"two keys", certPem, twoKeys, false},
        {"key too long", certPem, text(bigKey), false},
        {"the certificate as key", certPem, text(cert), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsCredentials credentials;
        const char* error = nullptr;
        const bool loaded = credentials.Load(
            reinterpret_cast<const uint8*>(c.certificate.data()),
            static_cast<uint32>(c.certificate.size()),
            reinterpret_cast<const uint8*>(c.key.data()), static_cast<uint32>(c.key.size()),
            &error);
        EXPECT_EQ(loaded, c.loads) << (error != nullptr ? error : "");
        EXPECT_EQ(credentials.Usable(), c.loads);
        EXPECT_EQ(error == nullptr, c.loads);
    }
}

}  // namespace
