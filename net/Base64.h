#ifndef VTS_NET_BASE64_H
#define VTS_NET_BASE64_H

#include "platform/Types.h"

// Base64 with the standard alphabet and '=' padding.

// The encoded size of length bytes, without a terminating zero.
uint32 Base64EncodedSize(uint32 length);
// Writes Base64EncodedSize(length) characters and a terminating zero to out.
void Base64Encode(const uint8* data, uint32 length, char* out);
// Decodes textLength characters of padded base64 into at most capacity bytes. False for a
// length that is not a multiple of four, a character outside the alphabet, misplaced padding,
// nonzero bits under the padding, or output beyond capacity. *decoded is the byte count.
bool Base64Decode(const char* text, uint32 textLength, uint8* out, uint32 capacity,
                  uint32* decoded);

#endif
