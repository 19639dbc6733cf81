#include "platform/posix/VirtualScreen.h"

#include "platform/posix/NativePixels.h"
#include "platform/posix/TinyFont.h"
#include "platform/posix/VirtualInputState.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <time.h>

namespace {

// Colours of the standard palette's cube, so palette depths show them exactly.
const uint32 Background = 0x003366;
const uint32 BarTrack = 0x000033;
const uint32 Bar = 0xFFFF00;
const uint32 TextColour = 0xFFFFFF;
const uint32 TextBox = 0x000000;
const uint32 Pressed = 0xFF0000;
const uint32 Released = 0x666666;
const uint32 Swatches[] = {0xFF0000, 0xFF9900, 0xFFFF00, 0x00FF00, 0x00FFFF,
                           0x0000FF, 0xFF00FF, 0xFFFFFF, 0x999999, 0x000000};

uint32 TickCount()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

}  // namespace

VirtualScreen::VirtualScreen(int32 width, int32 height, int32 depth)
    : HostScreen(width, height, depth), canvas(0), scale(width >= 480 ? 2 : 1)
{
    DefaultPalette(depth, palette);
    if (IsPaletteDepth(depth))
        nearest.SetTable(palette, NativePaletteSize(depth));
}

VirtualScreen::~VirtualScreen()
{
    delete[] canvas;
}

void VirtualScreen::ReadPalette(RgbQuad out[256])
{
    if (IsPaletteDepth(Depth()))
        std::memcpy(out, palette, sizeof(palette));
    else
        std::memset(out, 0, 256 * sizeof(RgbQuad));
}

bool VirtualScreen::ReadRows(int32 top, int32 count, uint8* out)
{
    if (canvas == 0)
        canvas = new (std::nothrow) uint32[static_cast<long>(Width()) * Height()];
    if (canvas == 0)
        return false;
    VirtualInputSnapshot input;
    VirtualInputTakeSnapshot(&input);
    Draw(TickCount(), input);
    const int32 rowBytes = NativeRowBytes(Width(), Depth());
    for (int32 y = 0; y < count; ++y)
        EncodeNativeRow(canvas + static_cast<long>(top + y) * Width(), Width(), Depth(),
                        &nearest, out + static_cast<long>(y) * rowBytes);
    return true;
}

void VirtualScreen::Fill(int32 x, int32 y, int32 w, int32 h, uint32 colour)
{
    int32 x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int32 x1 = x + w > Width() ? Width() : x + w;
    int32 y1 = y + h > Height() ? Height() : y + h;
    for (int32 row = y0; row < y1; ++row) {
        uint32* p = canvas + static_cast<long>(row) * Width();
        for (int32 col = x0; col < x1; ++col)
            p[col] = colour;
    }
}

void VirtualScreen::Text(int32 x, int32 y, const char* text, uint32 colour)
{
    for (; *text != 0; ++text, x += (TinyFontWidth + 1) * scale) {
        const uint8* glyph = TinyFontGlyph(*text);
        for (int32 row = 0; row < TinyFontHeight; ++row)
            for (int32 col = 0; col < TinyFontWidth; ++col)
                if (glyph[row] & (0x10 >> col))
                    Fill(x + col * scale, y + row * scale, scale, scale, colour);
    }
}

void VirtualScreen::Draw(uint32 ticks, const VirtualInputSnapshot& input)
{
    const int32 line = 10 * scale;
    const int32 margin = 4 * scale;
    char buffer[96];

    Fill(0, 0, Width(), Height(), Background);
    std::snprintf(buffer, sizeof(buffer), "VIRTUAL SCREEN %dx%dx%d", Width(), Height(), Depth());
    Text(margin, margin, buffer, TextColour);

    const int32 swatchCount = sizeof(Swatches) / sizeof(Swatches[0]);
    const int32 swatchWidth = (Width() - 2 * margin) / swatchCount;
    for (int32 i = 0; i < swatchCount; ++i)
        Fill(margin + i * swatchWidth, 2 * line, swatchWidth, line, Swatches[i]);

    std::snprintf(buffer, sizeof(buffer), "TICKS %010u", ticks);
    Text(margin, 4 * line, buffer, TextColour);

    // The bar sweeps 100 pixels a second, so every poll finds a change.
    const int32 barWidth = 5 * scale;
    const int32 travel = Width() - 2 * margin - barWidth;
    Fill(margin, 5 * line + margin, Width() - 2 * margin, line, BarTrack);
    if (travel > 0)
        Fill(margin + static_cast<int32>((ticks / 10) % travel), 5 * line + margin, barWidth,
             line, Bar);

    if (input.pointerX >= 0) {
        const int32 px = static_cast<int32>((static_cast<int64>(input.pointerX) * Width()) >> 16);
        const int32 py =
            static_cast<int32>((static_cast<int64>(input.pointerY) * Height()) >> 16);
        std::snprintf(buffer, sizeof(buffer), "POINTER %d,%d", px, py);
    } else {
        std::snprintf(buffer, sizeof(buffer), "POINTER -");
    }
    Text(margin, 7 * line, buffer, TextColour);
    const char* names[3] = {"L", "M", "R"};
    const uint32 bits[3] = {VirtualButtonLeft, VirtualButtonMiddle, VirtualButtonRight};
    for (int32 i = 0; i < 3; ++i) {
        const int32 x = margin + (22 + 4 * i) * (TinyFontWidth + 1) * scale;
        Fill(x - scale, 7 * line - scale, 8 * scale, 9 * scale,
             (input.buttons & bits[i]) ? Pressed : Released);
        Text(x + scale, 7 * line, names[i], TextColour);
    }
    std::snprintf(buffer, sizeof(buffer), "WHEEL %d", input.wheelEvents);
    Text(margin + 36 * (TinyFontWidth + 1) * scale, 7 * line, buffer, TextColour);

    if (input.haveKey)
        std::snprintf(buffer, sizeof(buffer), "KEY 0x%02X %s%s%s%s", input.lastKey,
                      input.lastKeyDown ? "DOWN" : "UP", input.shift ? " SHIFT" : "",
                      input.control ? " CTRL" : "", input.alt ? " ALT" : "");
    else
        std::snprintf(buffer, sizeof(buffer), "KEY -");
    Text(margin, 8 * line, buffer, TextColour);

    Fill(margin, 10 * line - margin, Width() - 2 * margin, VirtualTextLines * line + margin,
         TextBox);
    for (int32 i = 0; i < VirtualTextLines; ++i)
        Text(2 * margin, 10 * line + i * line, input.text[i], TextColour);
    const int32 caretX = 2 * margin + static_cast<int32>(std::strlen(
                                          input.text[VirtualTextLines - 1])) *
                                          (TinyFontWidth + 1) * scale;
    Fill(caretX, 10 * line + (VirtualTextLines - 1) * line, scale, TinyFontHeight * scale,
         TextColour);

    // The pointer mark goes on top of everything.
    if (input.pointerX >= 0) {
        const int32 px = static_cast<int32>((static_cast<int64>(input.pointerX) * Width()) >> 16);
        const int32 py =
            static_cast<int32>((static_cast<int64>(input.pointerY) * Height()) >> 16);
        const int32 arm = 6 * scale;
        const uint32 mark = input.buttons != 0 ? Pressed : TextColour;
        Fill(px - arm, py - scale / 2 - 1, 2 * arm + 1, scale + 2, TextBox);
        Fill(px - scale / 2 - 1, py - arm, scale + 2, 2 * arm + 1, TextBox);
        Fill(px - arm, py, 2 * arm + 1, 1 + (scale > 1 ? 1 : 0), mark);
        Fill(px, py - arm, 1 + (scale > 1 ? 1 : 0), 2 * arm + 1, mark);
    }
}
