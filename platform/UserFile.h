#ifndef VTS_PLATFORM_USERFILE_H
#define VTS_PLATFORM_USERFILE_H

#include "platform/Types.h"

enum UserFileResult {
    UserFileRead,       // the whole file is in the buffer
    UserFileMissing,    // it cannot be opened
    UserFileNotRegular, // a folder, a device or something else than a plain file
    UserFileTooLarge,   // longer than the buffer
    UserFileFailed      // a read failed
};

// Reads a file the user named (a path from a setting, 8-bit text) whole into buffer, at most
// capacity bytes; *size receives its length. Any thread.
UserFileResult ReadUserFile(const char* path, uint8* buffer, uint32 capacity, uint32* size);

#endif
