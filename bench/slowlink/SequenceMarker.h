#ifndef VTS_BENCH_SLOWLINK_SEQUENCEMARKER_H
#define VTS_BENCH_SLOWLINK_SEQUENCEMARKER_H

// The number of the change a picture shows, drawn into the screen's bottom right corner with
// every change: 16 cells of 4 x 4 pixels, white for a set bit, black for a clear one, lowest
// bit on the right. When changes come faster than the link's round trip, the picture a viewer
// holds is usually some changes behind the file; the marker says which one it is, where a
// comparison of pictures could not tell two visits of the same typing frame apart.
#include <cstdint>
#include <vector>

#include "TypingFrames.h"

namespace slowlink {

const int MarkerCells = 16;
const int MarkerCell = 4;
const int MarkerTop = wirebench::ScreenHeight - MarkerCell;
const int MarkerLeft = wirebench::ScreenWidth - MarkerCells * MarkerCell;

// Draws number into image (B, G, R, unused per pixel).
void DrawMarker(std::vector<uint8_t>* image, uint16_t number);
// The number a picture of the same layout shows; false when a cell is neither white nor black
// (a picture torn between two changes).
bool ReadMarker(const std::vector<uint8_t>& picture, uint16_t* number);
// The band the marker covers, for writing it.
wirebench::ChangedBand MarkerBand();

}  // namespace slowlink

#endif
