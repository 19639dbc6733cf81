#include "screen/PixelFormat.h"

#include <cstring>

void WritePixelFormat(const PixelFormat& f, uint8* wire)
{
    wire[0] = f.bitsPerPixel;
    wire[1] = f.depth;
    wire[2] = f.bigEndian;
    wire[3] = f.trueColour;
    wire[4] = static_cast<uint8>(f.redMax >> 8);
    wire[5] = static_cast<uint8>(f.redMax);
    wire[6] = static_cast<uint8>(f.greenMax >> 8);
    wire[7] = static_cast<uint8>(f.greenMax);
    wire[8] = static_cast<uint8>(f.blueMax >> 8);
    wire[9] = static_cast<uint8>(f.blueMax);
    wire[10] = f.redShift;
    wire[11] = f.greenShift;
    wire[12] = f.blueShift;
    wire[13] = 0;
    wire[14] = 0;
    wire[15] = 0;
}

void ReadPixelFormat(const uint8* wire, PixelFormat* f)
{
    f->bitsPerPixel = wire[0];
    f->depth = wire[1];
    f->bigEndian = wire[2] != 0 ? 1 : 0;
    f->trueColour = wire[3] != 0 ? 1 : 0;
    f->redMax = static_cast<uint16>((wire[4] << 8) | wire[5]);
    f->greenMax = static_cast<uint16>((wire[6] << 8) | wire[7]);
    f->blueMax = static_cast<uint16>((wire[8] << 8) | wire[9]);
    f->redShift = wire[10];
    f->greenShift = wire[11];
    f->blueShift = wire[12];
    f->padding[0] = 0;
    f->padding[1] = 0;
    f->padding[2] = 0;
}

bool SamePixelFormat(const PixelFormat& a, const PixelFormat& b)
{
    return a.bitsPerPixel == b.bitsPerPixel && a.depth == b.depth &&
           a.bigEndian == b.bigEndian && a.trueColour == b.trueColour &&
           a.redMax == b.redMax && a.greenMax == b.greenMax && a.blueMax == b.blueMax &&
           a.redShift == b.redShift && a.greenShift == b.greenShift &&
           a.blueShift == b.blueShift;
}

bool SameComponents(const PixelFormat& a, const PixelFormat& b)
{
    return a.bitsPerPixel == b.bitsPerPixel && a.redMax == b.redMax &&
           a.greenMax == b.greenMax && a.blueMax == b.blueMax && a.redShift == b.redShift &&
           a.greenShift == b.greenShift && a.blueShift == b.blueShift;
}

bool IsXrgb(const PixelFormat& f)
{
    return f.bitsPerPixel == 32 && f.redMax == 255 && f.greenMax == 255 && f.blueMax == 255 &&
           f.redShift == 16 && f.greenShift == 8 && f.blueShift == 0;
}

uint32 ComponentMask(const PixelFormat& f)
{
    return (static_cast<uint32>(f.redMax) << (f.redShift & 31u)) |
           (static_cast<uint32>(f.greenMax) << (f.greenShift & 31u)) |
           (static_cast<uint32>(f.blueMax) << (f.blueShift & 31u));
}
