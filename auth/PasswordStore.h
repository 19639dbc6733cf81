#ifndef VTS_AUTH_PASSWORDSTORE_H
#define VTS_AUTH_PASSWORDSTORE_H

#include "platform/Types.h"

// What the store holds for the server password.
enum StoredValueState {
    StoredValueAbsent,     // no key before, no value, or a binary value of length 0
    StoredValuePresent,    // a non-empty binary value (a longer one included)
    StoredValueOpenFailed, // the key cannot be created or opened
    StoredValueReadFailed, // the value is there but cannot be read
    StoredValueWrongType   // the value is not binary
};

// Which of the two stored passwords: the one that gives full access, or the one whose viewers
// only watch (their keys, pointer and clipboard text are ignored).
enum PasswordKind {
    FullAccessPassword,  // the value "pwd"
    ViewOnlyPassword     // the value "viewpwd", obscured the same way
};

// The server password, kept as 8 obscured bytes in the value "pwd" of the machine key
// "SOFTWARE\Tessaro\VTS". Only a missing or empty value means no password; a value that is
// there but cannot be read or is of another type keeps viewers out until it is replaced.
// ReadPassword runs on the listener thread (each handshake) and the user-interface thread (the
// password dialog); WriteValue on the user-interface thread only. No lock is needed: every call
// opens its own key and DES schedule.
class PasswordStore {
public:
    // Writes size bytes of data as the stored value (8 obscured bytes sets a password, 0 bytes
    // disables it). Shows "Error opening Registry!" or "Error writing Registry!" on failure;
    // true when the value was written. The device platform is told after every attempt that
    // got the key open. Replaces whatever value was there, an unreadable one included.
    static bool WriteValue(const uint8* data, uint32 size, PasswordKind kind = FullAccessPassword);

    // Reads up to size raw stored bytes into buffer. True when a usable value was found: the key
    // existed before and holds a non-empty binary "pwd" (a longer one included). *state (when
    // given) tells a value that is absent from one that is there but unusable. A missing key
    // is created empty. Never shows a box.
    static bool ReadValue(uint8* buffer, uint32 size, StoredValueState* state = 0,
                          PasswordKind kind = FullAccessPassword);

    // The plain password into buffer as a NUL-terminated string of at most bufferSize - 1
    // characters; returns its length, 0 when there is none to use. *refusal (when given)
    // receives 0 when that is all, or, for a value that is there but cannot be used, a log text
    // saying why it must keep viewers out. Callers pass 9 bytes.
    static uint32 ReadPassword(char* buffer, uint32 bufferSize, const char** refusal = 0,
                               PasswordKind kind = FullAccessPassword);

    // The log text for a value state other than absent or present.
    static const char* DescribeValueState(StoredValueState state);

private:
    PasswordStore();
};

// The box of a typed password whose 8-bit form would not fit the 8 stored bytes: it is
// refused rather than cut, so nothing is stored.
extern const wchar_t PasswordDoesNotFitText[];

#endif
