#ifndef VTS_UI_POSIX_PASSWORDPROMPT_H
#define VTS_UI_POSIX_PASSWORDPROMPT_H

#include "platform/Types.h"

// The host form of the password dialog: its two edits are two lines of input, read from a
// terminal without echo (with prompts on standard error) or from any other input as it comes.
// The end of the second line is the OK button; input that ends before a first line has begun
// is Cancel. Only the first 8 bytes of a line count, as only 8 characters fit in the edits.
// Stores through PasswordStore, so the server's next handshake uses the result. Main thread.
class PasswordPrompt {
public:
    enum Outcome {
        PasswordStored,    // both lines agreed: their password is stored
        PasswordDisabled,  // the first line was empty: authentication is off
        PasswordsDiffer,   // "Password 1 <> Password 2": nothing stored, the dialog stays
        StoreFailed,       // the store refused; its box has been shown
        Cancelled          // input ended: nothing stored
    };

    // Asks for pairs on the descriptor until one is stored or the input ends. Returns the last
    // outcome; never PasswordsDiffer.
    static Outcome Run(int input);

    // The OK button for the two texts (NUL-terminated; bytes past the 8th do not count).
    static Outcome Accept(const char* first, const char* second);

    static const uint32 MaxPasswordLength = 8;
};

#endif
