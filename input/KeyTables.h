#ifndef VTS_INPUT_KEYTABLES_H
#define VTS_INPUT_KEYTABLES_H

#include "platform/Types.h"

// The constant tables that map RFB keysyms to virtual keys. Read-only; any thread.

enum { IgnoredKeysymCount = 3, SpecialKeyCount = 93, CharKeyCount = 96, CharKeyFirst = 0x20 };

// Lock keys: nothing is injected for them. Searched before SpecialKeyTable.
extern const uint32 IgnoredKeysyms[IgnoredKeysymCount];

// Non-character keys; only the low 8 bits of vk are used. The first row with the keysym wins.
struct SpecialKey {
    uint32 vk;
    uint32 keysym;
};
extern const SpecialKey SpecialKeyTable[SpecialKeyCount];

// Characters 0x20 to 0x7F on the US layout, as key-scan values: low byte the virtual key,
// high byte the modifiers it needs (KeyScanShift, KeyScanControl, KeyScanAlt).
enum { KeyScanShift = 1, KeyScanControl = 2, KeyScanAlt = 4 };
extern const uint32 CharKeyTable[CharKeyCount];

#endif
