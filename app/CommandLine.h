#ifndef VTS_APP_COMMANDLINE_H
#define VTS_APP_COMMANDLINE_H

#include "server/ServerOptions.h"

// Options are a letter after '-' or '/' (anywhere, also inside a word), optionally followed by
// one space or '=', further spaces and a value. Main thread, before other threads exist.

// Finds the next option at or after cursor. Returns a pointer to its letter (which may be the
// string's terminating NUL, '-' or '/'), or null when there is none or cursor is null. Sets
// *value to the start of the option's value text, or to null when it has none; the value text
// runs on past the option's token, its reader takes only the leading number. The string is
// not changed. The next scan starts at the returned letter.
const wchar_t* NextOption(const wchar_t* cursor, const wchar_t** value);

// How the command line ends the option switch.
enum CommandLineResult {
    CommandLineRun,     // every option applied: start the server
    CommandLineInstall, // 'I' found: install and start the copy, then end
    CommandLineUsage    // a letter that is not an option: show the usage, then end
};

// Applies the options of commandLine to options in the order they stand; parsing stops at
// 'I' or at the first letter that is not an option.
CommandLineResult ParseCommandLine(const wchar_t* commandLine, ServerOptions* options);

#endif
