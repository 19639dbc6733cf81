#ifndef VTS_UI_DECIMALTEXT_H
#define VTS_UI_DECIMALTEXT_H

#include "platform/Types.h"

// Reads the leading signed decimal number of text: white space is skipped, one optional sign
// is accepted, digits are read up to the first non-digit. Text without digits (or null) reads
// as 0; a number beyond the 32-bit range reads as the nearest limit.
int32 ReadDecimal(const wchar_t* text);

#endif
