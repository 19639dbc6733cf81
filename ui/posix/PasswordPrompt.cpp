#include "ui/posix/PasswordPrompt.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "auth/ErrorBox.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"

namespace {

// The terminal's settings while echo is off, for a signal that ends the program meanwhile.
struct termios savedTerminal;
volatile sig_atomic_t echoOffOn = -1;

void RestoreEchoAndDie(int signalNumber)
{
    if (echoOffOn >= 0)
        tcsetattr(echoOffOn, TCSANOW, &savedTerminal);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Turns the terminal's echo off for its lifetime.
class EchoOff {
public:
    explicit EchoOff(int terminal) : terminal(terminal), active(false)
    {
        struct termios quiet;
        if (tcgetattr(terminal, &savedTerminal) != 0)
            return;
        quiet = savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echoOffOn = terminal;
        signal(SIGINT, RestoreEchoAndDie);
        signal(SIGTERM, RestoreEchoAndDie);
        signal(SIGHUP, RestoreEchoAndDie);
        active = tcsetattr(terminal, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (active)
            tcsetattr(terminal, TCSAFLUSH, &savedTerminal);
        echoOffOn = -1;
    }

private:
    int terminal;
    bool active;
};

enum LineResult { LineRead, LineEnded };

bool StartsCharacter(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Keeps the first MaxPasswordLength characters of text, as an edit of that size would.
void CutToEdit(char* text)
{
    uint32 characters = 0;
    for (char* p = text; *p != '\0'; ++p) {
        if (StartsCharacter(*p) && ++characters > PasswordPrompt::MaxPasswordLength) {
            *p = '\0';
            return;
        }
    }
}

// One line into text (room for MaxTextBytes): the bytes of its first 8 characters are kept,
// the rest of the line is taken and dropped. A byte that continues no character counts with
// the one before it. LineEnded when the input ended before any byte of the line.
LineResult ReadLine(int input, char* text)
{
    uint32 kept = 0;
    uint32 characters = 0;
    bool any = false;
    for (;;) {
        char c;
        ssize_t n = read(input, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        if (StartsCharacter(c) || kept == 0)
            ++characters;
        if (characters <= PasswordPrompt::MaxPasswordLength &&
            kept < PasswordPrompt::MaxTextBytes - 1)
            text[kept++] = c;
    }
    text[kept] = '\0';
    return any ? LineRead : LineEnded;
}

LineResult Ask(int input, bool terminal, const char* prompt, char* text)
{
    if (!terminal)
        return ReadLine(input, text);
    fputs(prompt, stderr);
    fflush(stderr);
    EchoOff quiet(input);
    LineResult result = ReadLine(input, text);
    fputc('\n', stderr);
    return result;
}

}  // namespace

PasswordPrompt::Outcome PasswordPrompt::Accept(const char* first, const char* second,
                                               PasswordKind kind)
{
    if (first[0] == '\0') {
        ShowErrorBox(kind == ViewOnlyPassword ? L"View-only password disabled!"
                                              : L"Server Password diasabled!");
        uint8 none[1] = { 0 };
        return PasswordStore::WriteValue(none, 0, kind) ? PasswordDisabled : StoreFailed;
    }
    char one[MaxTextBytes];
    char two[MaxTextBytes];
    strncpy(one, first, MaxTextBytes - 1);
    one[MaxTextBytes - 1] = '\0';
    strncpy(two, second, MaxTextBytes - 1);
    two[MaxTextBytes - 1] = '\0';
    CutToEdit(one);
    CutToEdit(two);
    const bool same = strcmp(one, two) == 0;
    const bool fits = strlen(one) <= MaxPasswordLength;
    memset(two, 0, sizeof two);
    if (!same) {
        memset(one, 0, sizeof one);
        ShowErrorBox(L"Password 1 <> Password 2\nPlease tray again!");
        return PasswordsDiffer;
    }
    // Cut to 8 bytes it would be another password than the one typed, maybe half a character.
    if (!fits) {
        memset(one, 0, sizeof one);
        ShowErrorBox(PasswordDoesNotFitText);
        return PasswordTooLong;
    }
    uint8 obscured[16];
    memset(obscured, 0, sizeof obscured);
    ObscurePassword(obscured, one);
    memset(one, 0, sizeof one);
    return PasswordStore::WriteValue(obscured, ObscuredPasswordSize, kind) ? PasswordStored
                                                                            : StoreFailed;
}

PasswordPrompt::Outcome PasswordPrompt::Run(int input, PasswordKind kind)
{
    bool terminal = isatty(input) != 0;
    char first[MaxTextBytes];
    char second[MaxTextBytes];
    Outcome outcome = Cancelled;
    for (;;) {
        const char* prompt = kind == ViewOnlyPassword ? "Enter View-only Password: "
                                                      : "Enter Server Password: ";
        if (Ask(input, terminal, prompt, first) == LineEnded)
            return Cancelled;
        // A missing second line is an empty second edit.
        Ask(input, terminal, "Retype the password: ", second);
        outcome = Accept(first, second, kind);
        memset(first, 0, sizeof first);
        memset(second, 0, sizeof second);
        if (outcome != PasswordsDiffer)
            return outcome;
    }
}
