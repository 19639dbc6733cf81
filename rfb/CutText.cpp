#include "rfb/CutText.h"

void CutTextToWide(const uint8* text, uint32 length, wchar_t* out)
{
    for (uint32 i = 0; i < length; ++i) {
        out[i] = static_cast<wchar_t>(text[i]);
    }
}

uint32 WideToCutText(const wchar_t* text, uint32 length, uint8* out)
{
    uint32 used = 0;
    for (uint32 i = 0; i < length; ++i) {
        const uint32 c = static_cast<uint32>(text[i]);
        if (c <= 0xFF) {
            out[used++] = static_cast<uint8>(c);
            continue;
        }
        // One character beyond the 16-bit plane is two units where wchar_t has 16 bits.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
            const uint32 next = static_cast<uint32>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                ++i;
            }
        }
        out[used++] = '?';
    }
    return used;
}
