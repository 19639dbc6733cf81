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

// One line into text (room for MaxPasswordLength + 1): the first 8 bytes are kept, the rest
// of the line is taken and dropped. LineEnded when the input ended before any byte of it.
LineResult ReadLine(int input, char* text)
{
    uint32 kept = 0;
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
        if (kept < PasswordPrompt::MaxPasswordLength)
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

PasswordPrompt::Outcome PasswordPrompt::Accept(const char* first, const char* second)
{
    if (first[0] == '\0') {
        ShowErrorBox(L"Server Password diasabled!");
        uint8 none[1] = { 0 };
        return PasswordStore::WriteValue(none, 0) ? PasswordDisabled : StoreFailed;
    }
    if (strncmp(first, second, MaxPasswordLength) != 0) {
        ShowErrorBox(L"Password 1 <> Password 2\nPlease tray again!");
        return PasswordsDiffer;
    }
    char password[MaxPasswordLength + 1];
    strncpy(password, first, MaxPasswordLength);
    password[MaxPasswordLength] = '\0';
    uint8 obscured[16];
    memset(obscured, 0, sizeof obscured);
    ObscurePassword(obscured, password);
    memset(password, 0, sizeof password);
    return PasswordStore::WriteValue(obscured, ObscuredPasswordSize) ? PasswordStored
                                                                      : StoreFailed;
}

PasswordPrompt::Outcome PasswordPrompt::Run(int input)
{
    bool terminal = isatty(input) != 0;
    char first[MaxPasswordLength + 1];
    char second[MaxPasswordLength + 1];
    Outcome outcome = Cancelled;
    for (;;) {
        if (Ask(input, terminal, "Enter Server Password: ", first) == LineEnded)
            return Cancelled;
        // A missing second line is an empty second edit.
        Ask(input, terminal, "Retype the password: ", second);
        outcome = Accept(first, second);
        memset(first, 0, sizeof first);
        memset(second, 0, sizeof second);
        if (outcome != PasswordsDiffer)
            return outcome;
    }
}
