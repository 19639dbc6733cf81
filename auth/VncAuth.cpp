#include "auth/VncAuth.h"

#include "auth/Des.h"
#include "platform/Random.h"

#ifndef VTS_PASSWORD_STORAGE_KEY_BYTES
// The key that common VNC tools obscure their stored passwords with.
#define VTS_PASSWORD_STORAGE_KEY_BYTES 23, 82, 107, 6, 35, 78, 88, 7
#endif

const uint8 PasswordStorageKey[8] = {VTS_PASSWORD_STORAGE_KEY_BYTES};

namespace {

// The first 8 characters of password, NUL-padded: the DES key or the block to obscure.
void PadPassword(const char* password, uint8* out)
{
    int i = 0;
    for (; i < 8 && password[i] != '\0'; ++i)
        out[i] = static_cast<uint8>(password[i]);
    for (; i < 8; ++i)
        out[i] = 0;
}

void ClearBytes(uint8* bytes, int size)
{
    volatile uint8* p = bytes;
    for (int i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

bool MakeChallenge(uint8* challenge)
{
    // A predictable challenge would let a recorded response be replayed.
    return FillSecureRandom(challenge, ChallengeSize);
}

void EncryptChallenge(uint8* challenge, const char* password)
{
    uint8 key[8];
    PadPassword(password, key);
    KeySchedule schedule;
    DesSetKey(key, DesEncrypt, &schedule);
    DesBlock(challenge, challenge, &schedule);
    DesBlock(challenge + 8, challenge + 8, &schedule);
    DesClearKey(&schedule);
    ClearBytes(key, sizeof key);
}

void ObscurePassword(uint8* out, const char* password)
{
    PadPassword(password, out);
    KeySchedule schedule;
    DesSetKey(PasswordStorageKey, DesEncrypt, &schedule);
    DesBlock(out, out, &schedule);
    DesClearKey(&schedule);
}

char* RevealPassword(const uint8* stored, char* out)
{
    uint8 block[8];
    KeySchedule schedule;
    DesSetKey(PasswordStorageKey, DesDecrypt, &schedule);
    DesBlock(stored, block, &schedule);
    DesClearKey(&schedule);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(block[i]);
    out[8] = '\0';
    ClearBytes(block, sizeof block);
    return out;
}
