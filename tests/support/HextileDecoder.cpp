#include "support/HextileDecoder.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool Take(size_t n, const uint8_t** out)
    {
        if (size - position < n) {
            return false;
        }
        *out = data + position;
        position += n;
        return true;
    }
    size_t Position() const { return position; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

bool Fail(std::string* error, const std::string& why)
{
    if (error != nullptr) {
        *error = why;
    }
    return false;
}

void Fill(std::vector<uint8_t>* pixels, int stride, int bpp, int x, int y, int w, int h,
          const uint8_t* colour)
{
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            std::memcpy(pixels->data() + (static_cast<size_t>(row) * stride + col) * bpp, colour,
                        bpp);
        }
    }
}

}  // namespace

bool DecodeHextile(const uint8_t* data, size_t size, int bpp, int width, int height,
                   std::vector<uint8_t>* pixels, size_t* consumed, std::vector<HextileTile>* tiles,
                   std::string* error)
{
    pixels->assign(static_cast<size_t>(width) * height * bpp, 0);
    if (tiles != nullptr) {
        tiles->clear();
    }
    Reader in(data, size);
    std::vector<uint8_t> background(bpp), foreground(bpp);
    bool haveBackground = false;
    bool haveForeground = false;

    for (int ty = 0; ty < height; ty += 16) {
        const int th = std::min(16, height - ty);
        for (int tx = 0; tx < width; tx += 16) {
            const int tw = std::min(16, width - tx);
            const std::string where = " in tile (" + std::to_string(tx) + ", " +
                                      std::to_string(ty) + ")";
            HextileTile tile;
            tile.x = tx;
            tile.y = ty;
            tile.width = tw;
            tile.height = th;
            tile.offset = in.Position();
            const uint8_t* p;
            if (!in.Take(1, &p)) {
                return Fail(error, "body ends before subencoding" + where);
            }
            tile.subencoding = *p;
            if (tile.subencoding & ~0x1F) {
                return Fail(error, "unknown subencoding bits" + where);
            }

            if (tile.subencoding & 1) {
                if (!in.Take(static_cast<size_t>(tw) * th * bpp, &p)) {
                    return Fail(error, "body ends inside raw tile" + where);
                }
                for (int row = 0; row < th; ++row) {
                    std::memcpy(pixels->data() + ((static_cast<size_t>(ty) + row) * width + tx) * bpp,
                                p + static_cast<size_t>(row) * tw * bpp,
                                static_cast<size_t>(tw) * bpp);
                }
                haveBackground = false;
                haveForeground = false;
                if (tiles != nullptr) {
                    tiles->push_back(tile);
                }
                continue;
            }

            if (tile.subencoding & 2) {
                if (!in.Take(bpp, &p)) {
                    return Fail(error, "body ends inside background" + where);
                }
                background.assign(p, p + bpp);
                haveBackground = true;
            }
            if (!haveBackground) {
                return Fail(error, "no background in force" + where);
            }
            Fill(pixels, width, bpp, tx, ty, tw, th, background.data());

            const bool coloured = (tile.subencoding & 16) != 0;
            if (tile.subencoding & 4) {
                if (!in.Take(bpp, &p)) {
                    return Fail(error, "body ends inside foreground" + where);
                }
                foreground.assign(p, p + bpp);
                haveForeground = true;
            }
            if (tile.subencoding & 8) {
                if (!in.Take(1, &p)) {
                    return Fail(error, "body ends before subrectangle count" + where);
                }
                tile.subrects = *p;
                if (!coloured && !haveForeground) {
                    return Fail(error, "no foreground in force" + where);
                }
                for (int i = 0; i < tile.subrects; ++i) {
                    const uint8_t* colour = foreground.data();
                    if (coloured) {
                        if (!in.Take(bpp, &colour)) {
                            return Fail(error, "body ends inside subrectangle colour" + where);
                        }
                    }
                    if (!in.Take(2, &p)) {
                        return Fail(error, "body ends inside subrectangle" + where);
                    }
                    const int sx = p[0] >> 4;
                    const int sy = p[0] & 15;
                    const int sw = (p[1] >> 4) + 1;
                    const int sh = (p[1] & 15) + 1;
                    if (sx + sw > tw || sy + sh > th) {
                        return Fail(error, "subrectangle outside the tile" + where);
                    }
                    Fill(pixels, width, bpp, tx + sx, ty + sy, sw, sh, colour);
                }
            } else if (coloured || (tile.subencoding & 4)) {
                return Fail(error, "subrectangle bits without AnySubrects" + where);
            }
            if (coloured) {
                // Viewers differ on what the foreground is after coloured subrectangles.
                haveForeground = false;
            }
            if (tiles != nullptr) {
                tiles->push_back(tile);
            }
        }
    }
    *consumed = in.Position();
    return true;
}

bool DecodeRectangle(const uint8_t* data, size_t size, int bpp, DecodedRectangle* out,
                     std::string* error)
{
    if (size < 12) {
        return Fail(error, "shorter than a rectangle header");
    }
    out->x = (data[0] << 8) | data[1];
    out->y = (data[2] << 8) | data[3];
    out->width = (data[4] << 8) | data[5];
    out->height = (data[6] << 8) | data[7];
    out->encoding = static_cast<int32_t>((uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) |
                                         (uint32_t(data[10]) << 8) | uint32_t(data[11]));
    out->tiles.clear();
    const uint8_t* body = data + 12;
    const size_t bodySize = size - 12;
    if (out->encoding == 0) {
        const size_t n = static_cast<size_t>(out->width) * out->height * bpp;
        if (bodySize < n) {
            return Fail(error, "raw body too short");
        }
        out->pixels.assign(body, body + n);
        out->length = 12 + n;
        return true;
    }
    if (out->encoding == 5) {
        size_t consumed = 0;
        if (!DecodeHextile(body, bodySize, bpp, out->width, out->height, &out->pixels, &consumed,
                           &out->tiles, error)) {
            return false;
        }
        out->length = 12 + consumed;
        return true;
    }
    return Fail(error, "unknown encoding " + std::to_string(out->encoding));
}

}  // namespace testsupport
