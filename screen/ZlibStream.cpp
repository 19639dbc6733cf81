#include "screen/ZlibStream.h"

#include <zlib.h>

#include <new>

namespace {

// zlib's blocks come from the same allocator as every other raw block.
voidpf Allocate(voidpf, uInt items, uInt size)
{
    if (size != 0 && items > 0xFFFFFFFFu / size) {
        return Z_NULL;
    }
    return new (std::nothrow) uint8[static_cast<size_t>(items) * size];
}

void Free(voidpf, voidpf address)
{
    delete[] static_cast<uint8*>(address);
}

}  // namespace

ZlibStream::ZlibStream() : stream(0), start(0), level(0), syncFlush(false)
{
}

ZlibStream::~ZlibStream()
{
    if (stream != 0) {
        deflateEnd(stream);
        delete stream;
    }
}

bool ZlibStream::Open(int32 level)
{
    return Open(level, MAX_WBITS, 8);
}

bool ZlibStream::Open(int32 level, int32 windowBits, int32 memLevel)
{
    if (stream != 0) {
        return true;
    }
    z_stream* s = new (std::nothrow) z_stream;
    if (s == 0) {
        return false;
    }
    s->zalloc = &Allocate;
    s->zfree = &Free;
    s->opaque = Z_NULL;
    s->next_in = Z_NULL;
    s->avail_in = 0;
    if (deflateInit2(s, level, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete s;
        return false;
    }
    stream = s;
    this->level = level;
    return true;
}

void ZlibStream::SetLevel(int32 newLevel)
{
    if (newLevel != level && deflateParams(stream, newLevel, Z_DEFAULT_STRATEGY) == Z_OK) {
        level = newLevel;
    }
}

void ZlibStream::Begin(uint8* output, uint32 capacity)
{
    start = output;
    stream->next_out = output;
    stream->avail_out = capacity;
}

void ZlibStream::Write(const uint8* data, uint32 length)
{
    // zlib does not write through next_in; its interface only lacks the const.
    stream->next_in = const_cast<Bytef*>(data);
    stream->avail_in = length;
    while (stream->avail_in != 0 && stream->avail_out != 0) {
        if (deflate(stream, Z_NO_FLUSH) != Z_OK) {
            break;
        }
    }
}

uint32 ZlibStream::Finish()
{
    stream->avail_in = 0;
    // A partial flush ends the block and adds an empty one of 10 bits, some of which may stay
    // behind for the next rectangle: the viewer's inflate can then give out every byte written
    // so far, at 2 bytes where a sync flush costs 5. Within Bound one call flushes everything;
    // the loop only covers a tight last block.
    for (int32 i = 0; i < 4 && stream->avail_out != 0; ++i) {
        if (deflate(stream, syncFlush ? Z_SYNC_FLUSH : Z_PARTIAL_FLUSH) != Z_OK ||
            stream->avail_out > 6) {
            break;
        }
    }
    return static_cast<uint32>(stream->next_out - start);
}

uint32 ZlibStream::Bound(uint32 length)
{
    // Incompressible input goes out in stored blocks of at most 64 KB with 5 bytes each; the
    // allowance here is zlib's own for any window and memory setting, plus the stream header
    // and the bytes of the flush, with room to spare.
    return length + ((length + 7) >> 3) + ((length + 63) >> 6) + 5 + 6 + 6 + 16;
}
