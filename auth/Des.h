#ifndef VTS_AUTH_DES_H
#define VTS_AUTH_DES_H

#include "platform/Types.h"

// Single-block DES (electronic codebook) as RFB's VNC authentication uses it: the bit order of
// every key byte is reversed before the key schedule is built, so DesSetKey(k) equals standard
// DES under k with each byte's bits mirrored.
//
// The schedule is the caller's value, never process-wide: a handshake on the listener thread and
// the password dialog on the user-interface thread each build their own and cannot interleave.
// Any thread may call; a schedule is used by one thread at a time.

// The 16 round subkeys, two words of four 6-bit groups per round, in the order DesBlock uses
// them. Holds key material: clear it (DesClearKey) when done.
struct KeySchedule {
    uint32 subkeys[32];
};

enum DesMode { DesEncrypt = 0, DesDecrypt = 1 };

// Builds the schedule for key (8 bytes). mode 1 (DesDecrypt) builds it for decryption, any
// other value for encryption.
void DesSetKey(const uint8* key, uint16 mode, KeySchedule* schedule);

// Encrypts or decrypts one 8-byte block; in and out may be the same buffer.
void DesBlock(const uint8* in, uint8* out, const KeySchedule* schedule);

// Overwrites the schedule so no key material stays behind in memory.
void DesClearKey(KeySchedule* schedule);

#endif
