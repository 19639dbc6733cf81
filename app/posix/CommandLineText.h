#ifndef VTS_APP_POSIX_COMMANDLINETEXT_H
#define VTS_APP_POSIX_COMMANDLINETEXT_H

#include "platform/Types.h"

// The host gets its command line as separate arguments; the option switch and the install
// work on one text without the program's name, as the device gets it. Bytes are widened one
// by one, so narrowing gives the same bytes back, whatever their encoding.

// The arguments joined with one blank between each two, in a block from new[] that the caller
// deletes with delete[]; null when it cannot be had.
wchar_t* JoinArguments(int count, const char* const* arguments);

// The text's bytes; false when a character is not a byte (the text did not come from
// JoinArguments) or the text does not fit in size bytes with its NUL.
bool NarrowCommandLine(const wchar_t* commandLine, char* out, uint32 size);

// Cuts text in place at every blank, so that joining the pieces again with one blank gives
// text back: "" has no piece, "-m=2 " has "-m=2" and "". Stores at most maxPieces pointers
// into text and returns the number of pieces (which may exceed maxPieces). No quoting, no
// expansion: no piece is ever interpreted.
uint32 SplitAtBlanks(char* text, char** pieces, uint32 maxPieces);

#endif
