#include "vtsctl/TlsCertificateCommand.h"

#include <stdio.h>

#include <new>

#include "net/TlsCredentials.h"
#include "net/TlsIdentity.h"

int PrintTlsCertificate()
{
    TlsCredentials* credentials = new (std::nothrow) TlsCredentials();
    char* pem = new (std::nothrow) char[TlsCredentials::MaxPemSize];
    int result = 1;
    const char* error = "out of memory";
    if (credentials != 0 && pem != 0 &&
        LoadTlsIdentity(credentials, false, &error) != TlsIdentityNone) {
        const uint32 length = credentials->CertificatePem(pem, TlsCredentials::MaxPemSize);
        if (length > 0 && fwrite(pem, 1, length, stdout) == length && fflush(stdout) == 0) {
            result = 0;
        } else {
            error = "the certificate cannot be written";
        }
    }
    if (result != 0) {
        fprintf(stderr, "vtsctl: no tls certificate: %s\n", error);
    }
    delete[] pem;
    delete credentials;
    return result;
}
