#ifndef VTS_UI_POSIX_PASSWORDPROMPT_H
#define VTS_UI_POSIX_PASSWORDPROMPT_H

#include "auth/PasswordStore.h"
#include "platform/Types.h"

// The host form of the password dialog: its two edits are two lines of input, read from a
// terminal without echo (with prompts on standard error) or from any other input as it comes.
// The end of the second line is the OK button; input that ends before a first line has begun
// is Cancel. Lines are UTF-8, the host's 8-bit text: only the first 8 characters of a line
// count, as only 8 fit in the edits, and their bytes must fit the 8 of a stored password.
// Stores through PasswordStore, so the server's next handshake uses the result. Main thread.
class PasswordPrompt {
public:
    enum Outcome {
        PasswordStored,    // both lines agreed: their password is stored
        PasswordDisabled,  // the first line was empty: authentication is off
        PasswordsDiffer,   // "Password 1 <> Password 2": nothing stored, the dialog stays
        PasswordTooLong,   // more than 8 bytes: nothing stored, its box has been shown
        StoreFailed,       // the store refused; its box has been shown
        Cancelled          // input ended: nothing stored
    };

    // Asks for pairs on the descriptor until one is stored, one is refused or the input ends.
    // Returns the last outcome; never PasswordsDiffer.
    static Outcome Run(int input, PasswordKind kind = FullAccessPassword);

    // The OK button for the two texts (NUL-terminated; characters past the 8th do not count).
    static Outcome Accept(const char* first, const char* second,
                          PasswordKind kind = FullAccessPassword);

    // Characters an edit holds, and bytes a stored password holds.
    static const uint32 MaxPasswordLength = 8;
    // Room for MaxPasswordLength characters of UTF-8 and the terminating NUL.
    static const uint32 MaxTextBytes = 4 * MaxPasswordLength + 1;
};

#endif
