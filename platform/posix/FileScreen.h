#ifndef VTS_PLATFORM_POSIX_FILESCREEN_H
#define VTS_PLATFORM_POSIX_FILESCREEN_H

#include "platform/posix/GuardedMapping.h"
#include "platform/posix/HostScreen.h"

// A screen whose pixels live in a file, top row first, in the layout of its depth; palette
// screens take their palette from PATH.pal (256 red, green, blue triples), else from
// DefaultPalette. Both files are read afresh at every call, so whatever rewrites them (in
// place or by renaming a new file over them) changes the screen at the next capture. Only the
// rows asked for are read, as a display driver reads only the area it copies: the pixel file
// stays open and mapped between calls (its size checked at every read, so that a file cut
// short reads as black past its end) and is opened again when another file has taken its name. A name
// that leads to anything but a regular file (a FIFO, a device) is refused without waiting on
// it, as if the file were missing, and the log says so once until the name leads elsewhere.
class FileScreen : public HostScreen {
public:
    FileScreen(const char* path, int32 width, int32 height, int32 depth);
    virtual ~FileScreen();

    // False when the file cannot be opened; rows past its end read as black.
    virtual bool ReadRows(int32 top, int32 count, uint8* out);
    // One check of which file has the name for all of the rows.
    virtual bool ReadScanlines(const int32* rows, int32 count, uint8* out);
    virtual void ReadPalette(RgbQuad out[256]);
    virtual bool RefreshesInPlace() const { return true; }
    virtual bool RefreshRows(const int32* rows, int32 top, int32 count, long from, long span,
                             uint8* kept, uint8* changed);

private:
    bool OpenCurrent(long* size);
    // Rows rows[i] (or top + i without a list) from the mapping, rowBytes each, into out;
    // fileSize: the file's size when it was last looked at.
    bool CopyRows(const int32* rows, int32 top, int32 count, long fileSize, uint8* out);

    char path[HostScreenPathMax];
    int fd;
    uint64 device;
    uint64 inode;
    GuardedMapping mapping;
};

#endif
