#ifndef VTS_PLATFORM_STATICFILE_H
#define VTS_PLATFORM_STATICFILE_H

#include "platform/Types.h"

// Read-only files under one folder: the pages the WebSocket port serves to browsers.
// Any thread; a handle is used by one thread at a time.

struct StaticFileData;
typedef StaticFileData* StaticFileHandle;

enum StaticFileResult {
    StaticFileOpened,
    StaticFileMissing,  // no such plain file (a folder counts as none)
    StaticFileRefused   // it lies outside the folder (through a link), or may not be read
};

// relativePath: printable ASCII segments between '/', none empty, "." or "..", checked by
// the caller. Only a plain file that is inside root, with every link on the way followed,
// is opened; *size is its length in bytes.
StaticFileResult StaticFileOpen(const wchar_t* root, const char* relativePath,
                                StaticFileHandle* file, uint32* size);
// The next bytes, at most capacity: the count, 0 at the end, -1 on a failure.
int32 StaticFileRead(StaticFileHandle file, uint8* buffer, int32 capacity);
void StaticFileClose(StaticFileHandle file);

#endif
