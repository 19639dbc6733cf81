#include "platform/posix/OwnFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

OwnFileVerdict Judge(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return OwnFileLink;
    if (!S_ISREG(info.st_mode))
        return OwnFileNotRegular;
    if (info.st_uid != geteuid())
        return OwnFileForeign;
    return OwnFileAccepted;
}

}  // namespace

const char* OwnFileRefusalText(OwnFileVerdict verdict)
{
    switch (verdict) {
    case OwnFileAccepted:
        return "accepted";
    case OwnFileMissing:
        return "missing";
    case OwnFileLink:
        return "a symbolic link";
    case OwnFileNotRegular:
        return "not a regular file";
    case OwnFileForeign:
        return "another user's file";
    default:
        return "it cannot be opened";
    }
}

OwnFileVerdict CheckOwnFile(const char* path, struct stat* info)
{
    memset(info, 0, sizeof *info);
    if (lstat(path, info) != 0)
        return errno == ENOENT ? OwnFileMissing : OwnFileUnusable;
    return Judge(*info);
}

int OpenOwnFile(const char* path, int flags, mode_t mode, OwnFileVerdict* verdict,
                struct stat* info)
{
    memset(info, 0, sizeof *info);
    int fd = open(path, flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) {
        if (errno == ELOOP) {
            *verdict = OwnFileLink;
            lstat(path, info);
        } else {
            *verdict = errno == ENOENT ? OwnFileMissing : OwnFileUnusable;
        }
        return -1;
    }
    *verdict = fstat(fd, info) == 0 ? Judge(*info) : OwnFileUnusable;
    if (*verdict != OwnFileAccepted) {
        close(fd);
        return -1;
    }
    return fd;
}
