#include "support/ZrleDecoder.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace testsupport {

struct ZrleDecoder::Stream {
    z_stream z{};
    bool ready = false;
    Stream() { ready = inflateInit(&z) == Z_OK; }
    ~Stream()
    {
        if (ready) {
            inflateEnd(&z);
        }
    }
};

namespace {

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

// Reads the inflated tile data in order.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& data) : data(data) {}
    bool Take(size_t n, const uint8_t** out)
    {
        if (data.size() - position < n) {
            return false;
        }
        *out = data.data() + position;
        position += n;
        return true;
    }
    size_t Position() const { return position; }
    size_t Left() const { return data.size() - position; }

private:
    const std::vector<uint8_t>& data;
    size_t position = 0;
};

// A run length: one more than the sum of its bytes; every byte but the last is 255.
bool ReadRunLength(Reader* in, size_t* length)
{
    size_t sum = 0;
    const uint8_t* b;
    do {
        if (!in->Take(1, &b)) {
            return false;
        }
        sum += *b;
    } while (*b == 255);
    *length = sum + 1;
    return true;
}

}  // namespace

int CompactPixelSize(const PixelFormat& f, int* offset)
{
    *offset = 0;
    const int bytes = f.bitsPerPixel / 8;
    // The depth is not looked at: real viewers and servers send three bytes for a depth-32
    // format whose colour bits fit, where the protocol's text would have four.
    if (!f.trueColour || f.bitsPerPixel != 32) {
        return bytes;
    }
    // Where the colour bits lie within the 32-bit value; bits beyond it fit nowhere.
    uint64_t bits = 0;
    const int maxima[3] = {f.redMax, f.greenMax, f.blueMax};
    const int shifts[3] = {f.redShift, f.greenShift, f.blueShift};
    for (int c = 0; c < 3; ++c) {
        if (maxima[c] == 0) {
            continue;
        }
        bits |= shifts[c] < 32 ? uint64_t(maxima[c]) << shifts[c] : uint64_t(1) << 40;
    }
    const bool leastSignificant = bits < (uint64_t(1) << 24);
    const bool mostSignificant = bits < (uint64_t(1) << 32) && (bits & 0xFF) == 0;
    if (!leastSignificant && !mostSignificant) {
        return bytes;
    }
    // In a little-endian pixel the least significant bytes come first.
    const bool first = leastSignificant ? !f.bigEndian : f.bigEndian;
    *offset = first ? 0 : 1;
    return 3;
}

bool ZrleDecoder::BodyLength(const uint8_t* data, size_t size, size_t* length)
{
    if (size < 4) {
        return false;
    }
    *length = 4 + ((size_t(data[0]) << 24) | (size_t(data[1]) << 16) | (size_t(data[2]) << 8) |
                   size_t(data[3]));
    return true;
}

ZrleDecoder::ZrleDecoder() : stream(new Stream) {}

ZrleDecoder::~ZrleDecoder() = default;

bool ZrleDecoder::Decode(const uint8_t* data, size_t size, const PixelFormat& format, int width,
                         int height, std::vector<uint8_t>* pixels, size_t* consumed,
                         std::vector<ZrleTile>* tiles, std::string* error)
{
    if (!stream->ready) {
        return Fail(error, "inflate could not be set up");
    }
    size_t total = 0;
    if (!BodyLength(data, size, &total) || size < total) {
        return Fail(error, "body ends before its compressed data");
    }
    *consumed = total;

    // Inflate all of this rectangle's compressed bytes; the sync flush at its end makes every
    // byte of it available now.
    std::vector<uint8_t> plain;
    z_stream& z = stream->z;
    z.next_in = const_cast<uint8_t*>(data + 4);
    z.avail_in = static_cast<uInt>(total - 4);
    uint8_t chunk[16384];
    for (;;) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        const int r = inflate(&z, Z_SYNC_FLUSH);
        if (r != Z_OK && r != Z_BUF_ERROR) {
            return Fail(error, std::string("inflate failed: ") + (z.msg ? z.msg : "stream ended"));
        }
        const size_t got = sizeof chunk - z.avail_out;
        plain.insert(plain.end(), chunk, chunk + got);
        if (z.avail_in == 0 && got < sizeof chunk) {
            break;
        }
        if (got == 0) {
            return Fail(error, "inflate makes no progress");
        }
    }

    const int bpp = format.bitsPerPixel / 8;
    int offset = 0;
    const int cp = CompactPixelSize(format, &offset);
    pixels->assign(size_t(width) * height * bpp, 0);
    if (tiles != nullptr) {
        tiles->clear();
    }
    Reader in(plain);
    auto put = [&](int x, int y, const uint8_t* cpixel) {
        uint8_t* p = pixels->data() + (size_t(y) * width + x) * bpp;
        std::memset(p, 0, bpp);
        std::memcpy(p + offset, cpixel, cp);
    };

    std::vector<uint8_t> palette;
    for (int ty = 0; ty < height; ty += 64) {
        const int th = std::min(64, height - ty);
        for (int tx = 0; tx < width; tx += 64) {
            const int tw = std::min(64, width - tx);
            const std::string where =
                " in tile (" + std::to_string(tx) + ", " + std::to_string(ty) + ")";
            ZrleTile tile;
            tile.x = tx;
            tile.y = ty;
            tile.width = tw;
            tile.height = th;
            const size_t start = in.Position();
            const uint8_t* p;
            if (!in.Take(1, &p)) {
                return Fail(error, "data ends before subencoding" + where);
            }
            tile.subencoding = *p;
            const int type = *p;
            const bool rle = (type & 128) != 0;
            const int paletteSize = type & 127;
            if ((type >= 17 && type <= 127) || type == 129) {
                return Fail(error, "unused subencoding " + std::to_string(type) + where);
            }
            // Raw and plain RLE carry no palette.
            if (paletteSize > 0) {
                if (!in.Take(size_t(paletteSize) * cp, &p)) {
                    return Fail(error, "data ends inside palette" + where);
                }
                palette.assign(p, p + size_t(paletteSize) * cp);
            }
            const int count = tw * th;
            if (type == 0) {
                if (!in.Take(size_t(count) * cp, &p)) {
                    return Fail(error, "data ends inside raw pixels" + where);
                }
                for (int i = 0; i < count; ++i) {
                    put(tx + i % tw, ty + i / tw, p + size_t(i) * cp);
                }
            } else if (type == 1) {
                for (int i = 0; i < count; ++i) {
                    put(tx + i % tw, ty + i / tw, palette.data());
                }
            } else if (!rle) {
                const int bits = paletteSize == 2 ? 1 : paletteSize <= 4 ? 2 : 4;
                const size_t rowBytes = (size_t(tw) * bits + 7) / 8;
                for (int y = 0; y < th; ++y) {
                    if (!in.Take(rowBytes, &p)) {
                        return Fail(error, "data ends inside packed pixels" + where);
                    }
                    for (int x = 0; x < tw; ++x) {
                        const int bit = x * bits;
                        const int index = (p[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1);
                        if (index >= paletteSize) {
                            return Fail(error, "packed index beyond the palette" + where);
                        }
                        put(tx + x, ty + y, &palette[size_t(index) * cp]);
                    }
                }
            } else {
                // Runs in raster order over the tile, possibly wrapping from row to row.
                int done = 0;
                while (done < count) {
                    const uint8_t* colour;
                    size_t run = 1;
                    if (paletteSize == 0) {
                        if (!in.Take(cp, &colour) || !ReadRunLength(&in, &run)) {
                            return Fail(error, "data ends inside a run" + where);
                        }
                    } else {
                        if (!in.Take(1, &p)) {
                            return Fail(error, "data ends inside a run" + where);
                        }
                        const int index = *p & 127;
                        if (index >= paletteSize) {
                            return Fail(error, "run index beyond the palette" + where);
                        }
                        colour = &palette[size_t(index) * cp];
                        if ((*p & 128) && !ReadRunLength(&in, &run)) {
                            return Fail(error, "data ends inside a run length" + where);
                        }
                    }
                    if (run > size_t(count - done)) {
                        return Fail(error, "run beyond the tile" + where);
                    }
                    for (size_t i = 0; i < run; ++i, ++done) {
                        put(tx + done % tw, ty + done / tw, colour);
                    }
                }
            }
            tile.length = in.Position() - start;
            if (tiles != nullptr) {
                tiles->push_back(tile);
            }
        }
    }
    if (in.Left() != 0) {
        return Fail(error, std::to_string(in.Left()) + " bytes left after the last tile");
    }
    return true;
}

}  // namespace testsupport
