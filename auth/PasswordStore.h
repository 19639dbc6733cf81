#ifndef VTS_AUTH_PASSWORDSTORE_H
#define VTS_AUTH_PASSWORDSTORE_H

#include "platform/Types.h"

// The server password, kept as 8 obscured bytes in the value "pwd" of the machine key
// "SOFTWARE\Tessaro\VTS"; an empty value (or none, or one of another type) means no password.
// ReadPassword runs on the listener thread (each handshake) and the user-interface thread (the
// password dialog); WriteValue on the user-interface thread only. No lock is needed: every call
// opens its own key and DES schedule.
class PasswordStore {
public:
    // Writes size bytes of data as the stored value (8 obscured bytes sets a password, 0 bytes
    // disables it). Shows "Error opening Registry!" or "Error writing Registry!" on failure;
    // true when the value was written. The device platform is told after every attempt that
    // got the key open.
    static bool WriteValue(const uint8* data, uint32 size);

    // Reads up to size raw stored bytes into buffer. True when a usable value was found: the key
    // existed before and holds a non-empty binary "pwd" (a longer one included). A missing key
    // is created empty. Never shows a box.
    static bool ReadValue(uint8* buffer, uint32 size);

    // The plain password into buffer as a NUL-terminated string of at most bufferSize - 1
    // characters; returns its length, 0 when no password is set. Callers pass 9 bytes.
    static uint32 ReadPassword(char* buffer, uint32 bufferSize);

private:
    PasswordStore();
};

// The box of a typed password whose 8-bit form would not fit the 8 stored bytes: it is
// refused rather than cut, so nothing is stored.
extern const wchar_t PasswordDoesNotFitText[];

#endif
