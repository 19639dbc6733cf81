#ifndef VTS_AUTH_VNCAUTH_H
#define VTS_AUTH_VNCAUTH_H

#include "platform/Types.h"

// VNC authentication (RFB security type 2) and the obscured form of the stored password.
// Passwords are 8-bit NUL-terminated strings; only their first 8 characters count.
// Every operation builds its own DES key schedule, so any thread may call at any time.

enum { ChallengeSize = 16, ObscuredPasswordSize = 8 };

// The DES key that obscures the stored password, a build setting (VTS_PASSWORD_STORAGE_KEY).
// A password stored by an earlier installation reads back only under the key it used.
extern const uint8 PasswordStorageKey[8];

// Fills challenge (16 bytes) from the system's cryptographic random source. Returns false
// when the source fails; the challenge must then not be sent.
bool MakeChallenge(uint8* challenge);

// Replaces challenge (16 bytes, two DES blocks) with its encryption under password as key.
void EncryptChallenge(uint8* challenge, const char* password);

// Writes the 8 obscured bytes of password into out.
void ObscurePassword(uint8* out, const char* password);

// Decrypts 8 stored bytes into out (at least 9 bytes: the 8 decrypted bytes and a NUL) and
// returns out. stored and out may be the same buffer.
char* RevealPassword(const uint8* stored, char* out);

#endif
