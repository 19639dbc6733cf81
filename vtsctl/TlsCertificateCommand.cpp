#include "vtsctl/TlsCertificateCommand.h"

#include <new>

#include "net/TlsCredentials.h"
#include "net/TlsIdentity.h"

int PrintTlsCertificate(TextWriter* out)
{
    TlsCredentials* credentials = new (std::nothrow) TlsCredentials();
    // One more for the terminator the writer needs.
    char* pem = new (std::nothrow) char[TlsCredentials::MaxPemSize + 1];
    int result = 1;
    const char* error = "out of memory";
    if (credentials != 0 && pem != 0 &&
        LoadTlsIdentity(credentials, false, &error) != TlsIdentityNone) {
        const uint32 length = credentials->CertificatePem(pem, TlsCredentials::MaxPemSize);
        if (length > 0) {
            pem[length] = '\0';
            if (out->Write(pem, false)) {
                result = 0;
            } else {
                error = "the certificate cannot be written";
            }
        } else {
            error = "the certificate cannot be written";
        }
    }
    if (result != 0) {
        out->Write("vtsctl: no tls certificate: ", true);
        out->Write(error, true);
        out->Write("\n", true);
    }
    delete[] pem;
    delete credentials;
    return result;
}
