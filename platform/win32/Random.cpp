#include "platform/Random.h"

#include <windows.h>
#include <wincrypt.h>

bool FillSecureRandom(uint8* buffer, uint32 size)
{
    // A verify-only context needs no key container; the device's CryptoAPI provides it too.
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, NULL, NULL, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        return false;
    BOOL ok = CryptGenRandom(provider, size, buffer);
    CryptReleaseContext(provider, 0);
    return ok != FALSE;
}
