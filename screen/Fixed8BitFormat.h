#ifndef VTS_SCREEN_FIXED8BITFORMAT_H
#define VTS_SCREEN_FIXED8BITFORMAT_H

#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

// What a colour-map viewer of a true-colour server is sent: 8 bits per pixel, red in bits 0-2,
// green in bits 3-5, blue in bits 6-7.
extern const PixelFormat Fixed8BitFormat;

enum { Fixed8BitColourCount = 256 };

// The colours of the 256 pixel values of Fixed8BitFormat, components 0 to 255, for the
// SetColourMapEntries such a viewer needs. Any thread.
void GetFixed8BitColourMap(ColourMapEntry* entries);

#endif
