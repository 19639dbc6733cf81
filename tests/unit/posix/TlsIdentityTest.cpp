// Where the served TLS identity comes from on the host: made once and kept in the store (mode
// 0600, like the password), the user's files or store values instead, and what is kept but
// unusable never silently replaced.
#include "net/TlsIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "net/SelfSignedCertificate.h"
#include "platform/Store.h"
#include "support/Environment.h"
#include "support/Process.h"

namespace {

using testsupport::ScopedEnvironment;

class HostTlsIdentity : public testing::Test {
protected:
    HostTlsIdentity() : home(temp.Path() + "/home"), setHome("VTS_HOME", home) {}

    std::string Value(const char* name) const { return home + "/SOFTWARE/Tessaro/VTS/" + name; }

    static void SetValue(const wchar_t* name, uint32 type, const std::string& bytes)
    {
        StoreKey key;
        StoreDisposition disposition;
        ASSERT_TRUE(key.Create(L"SOFTWARE\\Tessaro\\VTS", StoreAllAccess, &disposition));
        ASSERT_TRUE(key.SetValue(name, type, reinterpret_cast<const uint8*>(bytes.data()),
                                 static_cast<uint32>(bytes.size())));
    }

    static std::string FileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir temp;
    std::string home;
    ScopedEnvironment setHome;
    ScopedEnvironment noCert{"VTS_TLS_CERT", std::nullopt};
    ScopedEnvironment noKey{"VTS_TLS_KEY", std::nullopt};
};

std::string Pem(const char* label, const uint8* der, uint32 size)
{
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text = std::string("-----BEGIN ") + label + "-----\n";
    std::string body;
    for (uint32 i = 0; i < size; i += 3) {
        const uint32 n = (uint32(der[i]) << 16) | (i + 1 < size ? uint32(der[i + 1]) << 8 : 0) |
                         (i + 2 < size ? der[i + 2] : 0);
        body += Alphabet[(n >> 18) & 63];
        body += Alphabet[(n >> 12) & 63];
        body += i + 1 < size ? Alphabet[(n >> 6) & 63] : '=';
        body += i + 2 < size ? Alphabet[n & 63] : '=';
    }
    for (size_t i = 0; i < body.size(); i += 64) {
        text += body.substr(i, 64) + "\n";
    }
    return text + "-----END " + label + "-----\n";
}

TEST_F(HostTlsIdentity, MadeOnceKeptProtectedAndServedAgain)
{
    TlsCredentials none;
    const char* error = nullptr;
    EXPECT_EQ(LoadTlsIdentity(&none, false, &error), TlsIdentityNone);
    EXPECT_STREQ(error, "no certificate has been made yet (start the server with -tls once)");

    TlsCredentials made;
    ASSERT_EQ(LoadTlsIdentity(&made, true, &error), TlsIdentityMade) << error;
    for (const char* value : {"tlscert", "tlskey"}) {
        struct stat info {};
        ASSERT_EQ(stat(Value(value).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << value;
    }
    TlsCredentials kept;
    EXPECT_EQ(LoadTlsIdentity(&kept, true, &error), TlsIdentityOwn);
    EXPECT_STREQ(kept.Fingerprint().text, made.Fingerprint().text);
    TlsCredentials readOnly;  // what vtsctl tls-cert reads
    EXPECT_EQ(LoadTlsIdentity(&readOnly, false, &error), TlsIdentityOwn);
    EXPECT_STREQ(readOnly.Fingerprint().text, made.Fingerprint().text);
}

TEST_F(HostTlsIdentity, KeptButUnusableIsNeverReplaced)
{
    TlsCredentials made;
    const char* error = nullptr;
    ASSERT_EQ(LoadTlsIdentity(&made, true, &error), TlsIdentityMade);
    SetValue(L"tlscert", StoreTypeBinary, "\x30\x03garbage");
    const std::string broken = FileText(Value("tlscert"));
    TlsCredentials again;
    EXPECT_EQ(LoadTlsIdentity(&again, true, &error), TlsIdentityNone);
    EXPECT_FALSE(again.Usable());
    EXPECT_EQ(FileText(Value("tlscert")), broken);
}

TEST_F(HostTlsIdentity, TheUsersOwnComesFirstAndMustBeWhole)
{
    SelfSignedCertificate user;
    ASSERT_TRUE(MakeSelfSignedCertificate("users.example", &user));
    const std::string certPem = Pem("CERTIFICATE", user.certificate, user.certificateSize);
    const std::string keyPem = Pem("EC PRIVATE KEY", user.key, user.keySize);
    TlsCredentials expected;
    const char* error = nullptr;
    ASSERT_TRUE(expected.Load(user.certificate, user.certificateSize, user.key, user.keySize, &error));

    // Files named by the settings.
    const std::string certFile = temp.Path() + "/cert.pem";
    const std::string keyFile = temp.Path() + "/key.pem";
    std::ofstream(certFile) << certPem;
    std::ofstream(keyFile) << keyPem;
    {
        ScopedEnvironment cert("VTS_TLS_CERT", certFile);
        ScopedEnvironment key("VTS_TLS_KEY", keyFile);
        TlsCredentials loaded;
        EXPECT_EQ(LoadTlsIdentity(&loaded, true, &error), TlsIdentityUser) << error;
        EXPECT_STREQ(loaded.Fingerprint().text, expected.Fingerprint().text);
    }
    struct Case {
        const char* name;
        std::optional<std::string> cert;
        std::optional<std::string> key;
        const char* error;
    };
    const Case cases[] = {
        {"certificate alone", certFile, std::nullopt, "VTS_TLS_CERT and VTS_TLS_KEY must be set together"},
        {"key alone", std::nullopt, keyFile, "VTS_TLS_CERT and VTS_TLS_KEY must be set together"},
        {"missing file", temp.Path() + "/none.pem", keyFile,
         "the certificate file VTS_TLS_CERT names cannot be read"},
        {"a folder as key", certFile, temp.Path(), "the key file VTS_TLS_KEY names cannot be read"},
        {"key and certificate swapped", keyFile, certFile,
         "no certificate found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment cert("VTS_TLS_CERT", c.cert);
        ScopedEnvironment key("VTS_TLS_KEY", c.key);
        TlsCredentials loaded;
        EXPECT_EQ(LoadTlsIdentity(&loaded, true, &error), TlsIdentityNone);
        EXPECT_STREQ(error, c.error);
    }
    // Nothing of the device's own was made meanwhile.
    struct stat info {};
    EXPECT_NE(stat(Value("tlscert").c_str(), &info), 0);

    // The device's way: values beside the password, taken before the device's own.
    SetValue(L"tlsusercert", StoreTypeBinary, certPem);
    TlsCredentials half;
    EXPECT_EQ(LoadTlsIdentity(&half, true, &error), TlsIdentityNone);
    EXPECT_STREQ(error, "the user's certificate and key values cannot both be read");
    SetValue(L"tlsuserkey", StoreTypeBinary,
             std::string(reinterpret_cast<const char*>(user.key), user.keySize));
    TlsCredentials fromStore;
    EXPECT_EQ(LoadTlsIdentity(&fromStore, true, &error), TlsIdentityUser) << error;
    EXPECT_STREQ(fromStore.Fingerprint().text, expected.Fingerprint().text);
}

}  // namespace
