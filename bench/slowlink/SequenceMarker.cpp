#include "SequenceMarker.h"

#include <cstring>

namespace slowlink {

namespace {

uint8_t* Pixel(std::vector<uint8_t>* image, int x, int y)
{
    return image->data() + size_t(y) * wirebench::ScreenRowBytes + size_t(x) * 4;
}

}  // namespace

void DrawMarker(std::vector<uint8_t>* image, uint16_t number)
{
    for (int cell = 0; cell < MarkerCells; ++cell) {
        const bool set = (number >> (MarkerCells - 1 - cell)) & 1;
        for (int y = MarkerTop; y < MarkerTop + MarkerCell; ++y) {
            for (int x = 0; x < MarkerCell; ++x) {
                uint8_t* p = Pixel(image, MarkerLeft + cell * MarkerCell + x, y);
                std::memset(p, set ? 0xff : 0, 3);
                p[3] = 0;
            }
        }
    }
}

bool ReadMarker(const std::vector<uint8_t>& picture, uint16_t* number)
{
    if (picture.size() != wirebench::ScreenBytes) {
        return false;
    }
    uint16_t value = 0;
    for (int cell = 0; cell < MarkerCells; ++cell) {
        const uint8_t* p = picture.data() + size_t(MarkerTop + MarkerCell / 2) * wirebench::ScreenRowBytes +
                           size_t(MarkerLeft + cell * MarkerCell + MarkerCell / 2) * 4;
        const bool white = p[0] == 0xff && p[1] == 0xff && p[2] == 0xff;
        const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
        if (!white && !black) {
            return false;
        }
        value = uint16_t((value << 1) | (white ? 1 : 0));
    }
    *number = value;
    return true;
}

wirebench::ChangedBand MarkerBand()
{
    return {MarkerLeft, MarkerTop, wirebench::ScreenWidth, wirebench::ScreenHeight};
}

}  // namespace slowlink
