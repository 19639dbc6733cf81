#include "support/TightDecoder.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include <csetjmp>

namespace testsupport {

struct TightDecoder::Streams {
    z_stream z[4]{};
    bool ready[4] = {false, false, false, false};
    ~Streams()
    {
        for (int i = 0; i < 4; ++i) {
            if (ready[i]) {
                inflateEnd(&z[i]);
            }
        }
    }
    void Reset(int i)
    {
        if (ready[i]) {
            inflateEnd(&z[i]);
        }
        z[i] = z_stream{};
        ready[i] = inflateInit(&z[i]) == Z_OK;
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

bool ReadCompactLength(Reader* in, size_t* length)
{
    size_t value = 0;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* b;
        if (!in->Take(1, &b)) {
            return false;
        }
        const int bits = i < 2 ? 7 : 8;
        value |= static_cast<size_t>(*b & (bits == 7 ? 0x7F : 0xFF)) << (7 * i);
        if (i == 2 || (*b & 0x80) == 0) {
            break;
        }
    }
    *length = value;
    return true;
}

// The integer value of a pixel from its bytes in the format's order.
uint32_t LoadPixel(const uint8_t* p, const PixelFormat& f)
{
    const int bytes = f.bitsPerPixel / 8;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int b = f.bigEndian ? i : bytes - 1 - i;
        v = (v << 8) | p[b];
    }
    return v;
}

void StorePixel(uint8_t* p, uint32_t v, const PixelFormat& f)
{
    const int bytes = f.bitsPerPixel / 8;
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (f.bigEndian ? bytes - 1 - i : i);
        p[i] = static_cast<uint8_t>(v >> shift);
    }
}

uint32_t Compose(const PixelFormat& f, uint32_t r, uint32_t g, uint32_t b)
{
    return (r << f.redShift) | (g << f.greenShift) | (b << f.blueShift);
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void JpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// RGB rows of a JPEG image; false when it does not decode or is not width x height.
bool DecodeJpeg(const uint8_t* data, size_t size, int width, int height,
                std::vector<uint8_t>* rgb)
{
    jpeg_decompress_struct d{};
    JpegError error{};
    d.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegFail;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    if (static_cast<int>(d.output_width) != width || static_cast<int>(d.output_height) != height ||
        d.output_components != 3) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    rgb->assign(static_cast<size_t>(width) * height * 3, 0);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = rgb->data() + static_cast<size_t>(d.output_scanline) * width * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return true;
}

}  // namespace

bool TightThreeBytePixels(const PixelFormat& f)
{
    return f.trueColour && f.bitsPerPixel == 32 && f.depth == 24 && f.redMax == 255 &&
           f.greenMax == 255 && f.blueMax == 255;
}

TightDecoder::TightDecoder() : streams(new Streams)
{
    for (int i = 0; i < 4; ++i) {
        streams->Reset(i);
    }
}

TightDecoder::~TightDecoder() = default;

bool TightDecoder::Decode(const uint8_t* data, size_t size, const PixelFormat& f, int width,
                          int height, std::vector<uint8_t>* pixels, size_t* consumed,
                          TightRect* rect, std::string* error)
{
    Reader in(data, size);
    const int bytes = f.bitsPerPixel / 8;
    const bool three = TightThreeBytePixels(f);
    const int tpixel = three ? 3 : bytes;
    const size_t count = static_cast<size_t>(width) * height;
    pixels->assign(count * bytes, 0);
    TightRect info;
    info.width = width;
    info.height = height;

    // A TPIXEL into the format's pixel bytes.
    auto toPixel = [&](const uint8_t* t, uint8_t* out) {
        if (three) {
            StorePixel(out, Compose(f, t[0], t[1], t[2]), f);
        } else {
            std::memcpy(out, t, bytes);
        }
    };

    const uint8_t* control;
    if (!in.Take(1, &control)) {
        return Fail(error, "body ends before the control byte");
    }
    info.resets = *control & 0x0F;
    for (int i = 0; i < 4; ++i) {
        if (info.resets & (1 << i)) {
            streams->Reset(i);
        }
    }
    const int type = *control >> 4;
    if (type == 8) {
        info.kind = TightKind::Fill;
        const uint8_t* t;
        if (!in.Take(tpixel, &t)) {
            return Fail(error, "body ends in the fill colour");
        }
        for (size_t i = 0; i < count; ++i) {
            toPixel(t, pixels->data() + i * bytes);
        }
    } else if (type == 9) {
        info.kind = TightKind::Jpeg;
        if (!f.trueColour || bytes < 2) {
            return Fail(error, "JPEG for a format under 16 bits or a colour map");
        }
        size_t length;
        const uint8_t* jpeg;
        if (!ReadCompactLength(&in, &length) || !in.Take(length, &jpeg)) {
            return Fail(error, "body ends in the JPEG data");
        }
        std::vector<uint8_t> rgb;
        if (!DecodeJpeg(jpeg, length, width, height, &rgb)) {
            return Fail(error, "JPEG does not decode to the rectangle");
        }
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* c = rgb.data() + i * 3;
            auto scale = [](uint32_t v, uint32_t max) { return (v * max + 127) / 255; };
            StorePixel(pixels->data() + i * bytes,
                       Compose(f, scale(c[0], f.redMax), scale(c[1], f.greenMax),
                               scale(c[2], f.blueMax)),
                       f);
        }
    } else if (type < 8) {
        info.stream = type & 3;
        int filter = 0;
        if (type & 4) {
            const uint8_t* b;
            if (!in.Take(1, &b)) {
                return Fail(error, "body ends before the filter");
            }
            filter = *b;
        }
        std::vector<uint8_t> palette;
        size_t dataSize;
        if (filter == 0) {
            info.kind = TightKind::Copy;
            dataSize = count * tpixel;
        } else if (filter == 1) {
            info.kind = TightKind::Palette;
            const uint8_t* b;
            if (!in.Take(1, &b)) {
                return Fail(error, "body ends before the palette size");
            }
            info.colours = *b + 1;
            const uint8_t* colours;
            if (info.colours < 2) {
                return Fail(error, "a palette of one colour");
            }
            if (!in.Take(static_cast<size_t>(info.colours) * tpixel, &colours)) {
                return Fail(error, "body ends in the palette");
            }
            palette.assign(colours, colours + info.colours * tpixel);
            dataSize = info.colours == 2 ? static_cast<size_t>((width + 7) / 8) * height : count;
        } else if (filter == 2) {
            info.kind = TightKind::Gradient;
            if (bytes < 2 || !f.trueColour) {
                return Fail(error, "gradient for a format under 16 bits or a colour map");
            }
            dataSize = count * tpixel;
        } else {
            return Fail(error, "unknown filter " + std::to_string(filter));
        }

        std::vector<uint8_t> raw(dataSize);
        if (dataSize < 12) {
            const uint8_t* b;
            if (!in.Take(dataSize, &b)) {
                return Fail(error, "body ends in the data");
            }
            std::memcpy(raw.data(), b, dataSize);
        } else {
            info.compressed = true;
            size_t length;
            const uint8_t* z;
            if (!ReadCompactLength(&in, &length) || !in.Take(length, &z)) {
                return Fail(error, "body ends in the compressed data");
            }
            z_stream& s = streams->z[info.stream];
            s.next_in = const_cast<Bytef*>(z);
            s.avail_in = static_cast<uInt>(length);
            s.next_out = raw.data();
            s.avail_out = static_cast<uInt>(dataSize);
            const int result = inflate(&s, Z_SYNC_FLUSH);
            if ((result != Z_OK && result != Z_BUF_ERROR) || s.avail_out != 0) {
                return Fail(error, "data does not inflate to " + std::to_string(dataSize) +
                                       " bytes");
            }
            // Whatever is left of the rectangle's bytes must hold no more data.
            uint8_t spare[16];
            s.next_out = spare;
            s.avail_out = sizeof(spare);
            inflate(&s, Z_SYNC_FLUSH);
            if (s.avail_in != 0 || s.avail_out != sizeof(spare)) {
                return Fail(error, "compressed data longer than the rectangle");
            }
        }

        if (filter == 0) {
            for (size_t i = 0; i < count; ++i) {
                toPixel(raw.data() + i * tpixel, pixels->data() + i * bytes);
            }
        } else if (filter == 1) {
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int index;
                    if (info.colours == 2) {
                        const uint8_t byte = raw[static_cast<size_t>(y) * ((width + 7) / 8) + x / 8];
                        index = (byte >> (7 - x % 8)) & 1;
                    } else {
                        index = raw[static_cast<size_t>(y) * width + x];
                    }
                    if (index >= info.colours) {
                        return Fail(error, "palette index beyond the palette");
                    }
                    toPixel(palette.data() + index * tpixel,
                            pixels->data() + (static_cast<size_t>(y) * width + x) * bytes);
                }
            }
        } else {
            const int max[3] = {three ? 255 : f.redMax, three ? 255 : f.greenMax,
                                three ? 255 : f.blueMax};
            const int shift[3] = {f.redShift, f.greenShift, f.blueShift};
            std::vector<int> values(count * 3, 0);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const size_t i = static_cast<size_t>(y) * width + x;
                    int residual[3];
                    if (three) {
                        for (int c = 0; c < 3; ++c) {
                            residual[c] = raw[i * 3 + c];
                        }
                    } else {
                        const uint32_t v = LoadPixel(raw.data() + i * bytes, f);
                        for (int c = 0; c < 3; ++c) {
                            residual[c] = static_cast<int>((v >> shift[c]) & max[c]);
                        }
                    }
                    uint32_t out[3];
                    for (int c = 0; c < 3; ++c) {
                        const int left = x > 0 ? values[(i - 1) * 3 + c] : 0;
                        const int up = y > 0 ? values[(i - width) * 3 + c] : 0;
                        const int upLeft = x > 0 && y > 0 ? values[(i - width - 1) * 3 + c] : 0;
                        int predicted = left + up - upLeft;
                        predicted = predicted < 0 ? 0 : predicted > max[c] ? max[c] : predicted;
                        const int value = (predicted + residual[c]) % (max[c] + 1);
                        values[i * 3 + c] = value;
                        out[c] = static_cast<uint32_t>(value);
                    }
                    StorePixel(pixels->data() + i * bytes, Compose(f, out[0], out[1], out[2]), f);
                }
            }
        }
    } else {
        return Fail(error, "unknown compression type " + std::to_string(type));
    }
    *consumed = in.Position();
    if (rect != nullptr) {
        *rect = info;
    }
    return true;
}

bool TightDecoder::DecodeRectangles(const uint8_t* data, size_t size, int count,
                                    const PixelFormat& f, int frameWidth,
                                    std::vector<uint8_t>* frame, std::vector<TightRect>* rects,
                                    std::string* error)
{
    const int bytes = f.bitsPerPixel / 8;
    size_t at = 0;
    for (int r = 0; r < count; ++r) {
        if (size - at < 12) {
            return Fail(error, "short rectangle header");
        }
        const uint8_t* h = data + at;
        const int x = (h[0] << 8) | h[1];
        const int y = (h[2] << 8) | h[3];
        const int w = (h[4] << 8) | h[5];
        const int ht = (h[6] << 8) | h[7];
        const int32_t encoding = static_cast<int32_t>((uint32_t(h[8]) << 24) | (h[9] << 16) |
                                                      (h[10] << 8) | h[11]);
        at += 12;
        if (x + w > frameWidth || (static_cast<size_t>(y + ht) * frameWidth * bytes) > frame->size()) {
            return Fail(error, "rectangle outside the frame");
        }
        std::vector<uint8_t> pixels;
        TightRect info;
        size_t used = 0;
        if (encoding == 7) {
            if (!Decode(data + at, size - at, f, w, ht, &pixels, &used, &info, error)) {
                return false;
            }
        } else if (encoding == 0) {
            used = static_cast<size_t>(w) * ht * bytes;
            if (size - at < used) {
                return Fail(error, "short Raw rectangle");
            }
            pixels.assign(data + at, data + at + used);
            info.encoding = 0;
        } else {
            return Fail(error, "unexpected encoding " + std::to_string(encoding));
        }
        at += used;
        info.x = x;
        info.y = y;
        info.width = w;
        info.height = ht;
        for (int row = 0; row < ht; ++row) {
            std::memcpy(frame->data() + (static_cast<size_t>(y + row) * frameWidth + x) * bytes,
                        pixels.data() + static_cast<size_t>(row) * w * bytes,
                        static_cast<size_t>(w) * bytes);
        }
        if (rects != nullptr) {
            rects->push_back(info);
        }
    }
    if (at != size) {
        return Fail(error, "bytes left after the rectangles");
    }
    return true;
}

}  // namespace testsupport
