#ifndef VTS_PLATFORM_POSIX_OWNFILE_H
#define VTS_PLATFORM_POSIX_OWNFILE_H

#include <sys/stat.h>

// Host files the environment names that carry what viewers type or copy (the input log, the
// clipboard file): such a file must be the user's own regular file under that very name,
// never reached through a symbolic link, never a FIFO or a device, never another user's.
enum OwnFileVerdict {
    OwnFileAccepted,
    OwnFileMissing,
    OwnFileLink,
    OwnFileNotRegular,
    OwnFileForeign,
    OwnFileUnusable  // it exists but cannot be looked at or opened
};

// The log's words for a refusal ("a symbolic link", ...).
const char* OwnFileRefusalText(OwnFileVerdict verdict);

// Looks at the name itself, without following a link; *info receives what it found.
OwnFileVerdict CheckOwnFile(const char* path, struct stat* info);

// Opens the name with flags (O_NOFOLLOW, O_CLOEXEC and O_NONBLOCK added, so that neither a
// link nor a FIFO put there meanwhile is followed or waited for) and checks what it opened.
// Returns the descriptor, or -1 with the reason in *verdict; *info receives what was opened.
int OpenOwnFile(const char* path, int flags, mode_t mode, OwnFileVerdict* verdict,
                struct stat* info);

#endif
