#ifndef VTS_RFB_CUTTEXT_H
#define VTS_RFB_CUTTEXT_H

#include "platform/Types.h"

// Cut text as RFB carries it both ways (ClientCutText, ServerCutText): Latin-1 bytes, lines
// ended by a line feed alone.

// The longest text taken from a viewer or sent to one, in bytes (one byte per character).
// A longer one is dropped.
const uint32 MaxCutTextLength = 1024 * 1024;

// Widens length Latin-1 bytes into out, which holds at least length characters.
void CutTextToWide(const uint8* text, uint32 length, wchar_t* out);

// Narrows length wide characters into out, which holds at least length bytes; a character
// outside Latin-1 becomes '?', a UTF-16 surrogate pair one '?'. Returns the bytes written.
uint32 WideToCutText(const wchar_t* text, uint32 length, uint8* out);

#endif
