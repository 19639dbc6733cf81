#include "net/DerWriter.h"

#include <cstring>

namespace {

uint32 LengthSize(uint32 length)
{
    if (length < 0x80) {
        return 1;
    }
    uint32 size = 1;
    for (uint32 rest = length; rest != 0; rest >>= 8) {
        ++size;
    }
    return size;
}

void WriteLength(uint8* out, uint32 length)
{
    const uint32 size = LengthSize(length);
    if (size == 1) {
        out[0] = static_cast<uint8>(length);
        return;
    }
    out[0] = static_cast<uint8>(0x80 | (size - 1));
    for (uint32 i = 1; i < size; ++i) {
        out[i] = static_cast<uint8>(length >> (8 * (size - 1 - i)));
    }
}

}  // namespace

DerWriter::DerWriter(uint8* buffer, uint32 capacity)
    : buffer(buffer), capacity(capacity), used(0), depth(0), failed(false)
{
}

bool DerWriter::Room(uint32 size)
{
    if (failed || size > capacity - used) {
        failed = true;
        return false;
    }
    return true;
}

void DerWriter::Header(uint8 tag, uint32 length)
{
    const uint32 size = 1 + LengthSize(length);
    if (!Room(size)) {
        return;
    }
    buffer[used] = tag;
    WriteLength(buffer + used + 1, length);
    used += size;
}

void DerWriter::Open(uint8 tag)
{
    // The tag and a one-byte length now; a longer length moves the contents at the close.
    if (depth == MaxDepth) {
        failed = true;
    }
    if (!Room(2)) {
        return;
    }
    buffer[used] = tag;
    buffer[used + 1] = 0;
    used += 2;
    opened[depth++] = used;
}

void DerWriter::Close()
{
    if (depth == 0) {
        failed = true;
    }
    if (failed) {
        return;
    }
    const uint32 start = opened[--depth];
    const uint32 length = used - start;
    const uint32 extra = LengthSize(length) - 1;
    if (extra > 0) {
        if (!Room(extra)) {
            return;
        }
        std::memmove(buffer + start + extra, buffer + start, length);
        used += extra;
    }
    WriteLength(buffer + start - 1, length);
}

void DerWriter::Primitive(uint8 tag, const uint8* bytes, uint32 size)
{
    Header(tag, size);
    Raw(bytes, size);
}

void DerWriter::UnsignedInteger(const uint8* magnitude, uint32 size)
{
    while (size > 1 && magnitude[0] == 0) {
        ++magnitude;
        --size;
    }
    const bool pad = size == 0 || (magnitude[0] & 0x80) != 0;
    Header(DerInteger, size + (pad ? 1 : 0));
    if (pad) {
        const uint8 zero = 0;
        Raw(&zero, 1);
    }
    Raw(magnitude, size);
}

void DerWriter::SmallInteger(uint8 value)
{
    UnsignedInteger(&value, 1);
}

void DerWriter::BitString(const uint8* bytes, uint32 size)
{
    if (size == 0xFFFFFFFFu) {
        failed = true;
        return;
    }
    Header(DerBitString, size + 1);
    const uint8 unused = 0;
    Raw(&unused, 1);
    Raw(bytes, size);
}

void DerWriter::Raw(const uint8* bytes, uint32 size)
{
    if (size == 0 || !Room(size)) {
        return;
    }
    std::memcpy(buffer + used, bytes, size);
    used += size;
}
