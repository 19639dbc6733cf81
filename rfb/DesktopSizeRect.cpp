#include "rfb/DesktopSizeRect.h"

#include "rfb/RfbMessages.h"

#include <cstring>

namespace {

void WriteHeader(int32 x, int32 y, int32 width, int32 height, int32 encoding, uint8* out)
{
    WriteBigEndian16(out, static_cast<uint16>(x));
    WriteBigEndian16(out + 2, static_cast<uint16>(y));
    WriteBigEndian16(out + 4, static_cast<uint16>(width));
    WriteBigEndian16(out + 6, static_cast<uint16>(height));
    WriteBigEndian32(out + 8, static_cast<uint32>(encoding));
}

}  // namespace

uint32 WriteDesktopSizeRect(int32 width, int32 height, uint8* out)
{
    WriteHeader(0, 0, width, height, RfbEncodingDesktopSize, out);
    return DesktopSizeRectBytes;
}

uint32 WriteExtendedDesktopSizeRect(DesktopSizeReason reason, DesktopSizeStatus status,
                                    int32 width, int32 height, uint8* out)
{
    WriteHeader(reason, status, width, height, RfbEncodingExtendedDesktopSize, out);
    uint8* body = out + RfbRectHeaderSize;
    std::memset(body, 0, 4);
    body[0] = 1;
    uint8* screen = body + 4;
    WriteBigEndian32(screen, DesktopScreenId);
    WriteBigEndian16(screen + 4, 0);
    WriteBigEndian16(screen + 6, 0);
    WriteBigEndian16(screen + 8, static_cast<uint16>(width));
    WriteBigEndian16(screen + 10, static_cast<uint16>(height));
    WriteBigEndian32(screen + 12, 0);
    return ExtendedDesktopSizeRectBytes;
}
