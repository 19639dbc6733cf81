#ifndef VTS_SCREEN_TILECOMPARISON_H
#define VTS_SCREEN_TILECOMPARISON_H

#include "platform/Types.h"
#include "geometry/Rect.h"

class Region;

enum { CompareTileSize = 32 };

// Change detection between two frame buffers of the same layout (rowBytes per row,
// bytesPerPixel per pixel). First moves rect's left edge down to a multiple of 4 pixels at one
// byte per pixel, of 2 at two or three; the caller's rect is changed in place. Then, in 32 x 32
// tiles anchored at that left edge and rect's top, adds every tile that differs to region and
// copies its rows from the first differing one on from current into reference. Afterwards
// reference equals current over the whole compared area. With changedRowsOnly a tile is
// added from its first to its last differing row only (for encoders whose cost grows with
// every row sent, ZRLE).
void CompareTiles(const uint8* current, uint8* reference, int32 rowBytes, int32 bytesPerPixel,
                  Region* region, Rect* rect, bool changedRowsOnly = false);

#endif
