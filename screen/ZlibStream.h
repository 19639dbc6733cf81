#ifndef VTS_SCREEN_ZLIBSTREAM_H
#define VTS_SCREEN_ZLIBSTREAM_H

#include "platform/Types.h"

struct z_stream_s;

// One deflate stream that lives as long as a viewer's connection: the viewer inflates every
// ZRLE rectangle with the one stream it keeps, so ours must go on across rectangles, updates
// and encoder changes. Each rectangle's compressed bytes end with a flush, so that the viewer
// can decode all of that rectangle's data from them.
//
// Owned by the connection's ClientBuffer; one thread at a time, no lock.
class ZlibStream {
public:
    ZlibStream();
    ~ZlibStream();

    // Sets up deflate at level (1 fastest .. 9 smallest). False when its memory cannot be had;
    // the stream is then unusable. A stream already open stays as it is.
    bool Open(int32 level);
    // The same with a smaller history and match table: 2 ^ windowBits bytes of window (9 to
    // 15) and memLevel (1 to 9) for the table; deflate then needs 2 ^ (windowBits + 2) +
    // 2 ^ (memLevel + 9) bytes, 256 KB at Open's 15 and 8.
    bool Open(int32 level, int32 windowBits, int32 memLevel);
    bool IsOpen() const { return stream != 0; }

    // Starts one rectangle's compressed bytes at output, which holds capacity bytes: at least
    // Bound of everything written before Finish.
    void Begin(uint8* output, uint32 capacity);
    // Between Begin and the first Write: the level for what follows. A change ends the
    // current deflate block, which the last Finish has already done.
    void SetLevel(int32 level);
    void Write(const uint8* data, uint32 length);
    // Flushes what was written since Begin; returns the compressed length.
    uint32 Finish();
    // Ends every later Finish on a byte boundary (a sync flush, 3 bytes more), for viewers
    // that must find each piece's compressed bytes complete.
    void UseSyncFlush() { syncFlush = true; }

    // Worst case of Begin .. Finish for length input bytes, the stream header included.
    static uint32 Bound(uint32 length);

private:
    ZlibStream(const ZlibStream&);
    ZlibStream& operator=(const ZlibStream&);

    z_stream_s* stream;
    uint8* start;
    int32 level;
    bool syncFlush;
};

#endif
