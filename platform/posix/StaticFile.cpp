#include "platform/StaticFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

struct StaticFileData {
    int fd;
};

namespace {

// The host's command line carries bytes widened one by one.
bool NarrowPath(const wchar_t* wide, char* out, size_t size)
{
    size_t n = 0;
    for (; wide[n] != L'\0'; ++n) {
        if (n + 1 >= size || wide[n] <= 0 || wide[n] > 0xFF) {
            return false;
        }
        out[n] = static_cast<char>(static_cast<unsigned char>(wide[n]));
    }
    out[n] = '\0';
    return n > 0;
}

}  // namespace

StaticFileResult StaticFileOpen(const wchar_t* root, const char* relativePath,
                                StaticFileHandle* file, uint32* size)
{
    *file = 0;
    *size = 0;
    char rootText[PATH_MAX];
    char rootReal[PATH_MAX];
    if (!NarrowPath(root, rootText, sizeof rootText) || realpath(rootText, rootReal) == 0) {
        return StaticFileMissing;
    }
    size_t rootLength = std::strlen(rootReal);
    if (rootLength == 1) {
        rootLength = 0;  // the root folder itself: every path starts "/"
    }
    char joined[PATH_MAX];
    const size_t relativeLength = std::strlen(relativePath);
    if (rootLength + 1 + relativeLength + 1 > sizeof joined) {
        return StaticFileMissing;
    }
    std::memcpy(joined, rootReal, rootLength);
    joined[rootLength] = '/';
    std::memcpy(joined + rootLength + 1, relativePath, relativeLength + 1);
    // Every link resolved: what is left must still lie below the folder.
    char real[PATH_MAX];
    if (realpath(joined, real) == 0) {
        return errno == ENOENT || errno == ENOTDIR ? StaticFileMissing : StaticFileRefused;
    }
    if (std::strncmp(real, rootReal, rootLength) != 0 || real[rootLength] != '/') {
        return StaticFileRefused;
    }
    // The resolved name has no link in it; one put there since is not followed.
    const int fd = open(real, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? StaticFileMissing : StaticFileRefused;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return StaticFileMissing;
    }
    if (info.st_size < 0 || info.st_size > static_cast<off_t>(0x7FFFFFFF)) {
        close(fd);
        return StaticFileRefused;
    }
    StaticFileData* data = new (std::nothrow) StaticFileData;
    if (data == 0) {
        close(fd);
        return StaticFileRefused;
    }
    data->fd = fd;
    *file = data;
    *size = static_cast<uint32>(info.st_size);
    return StaticFileOpened;
}

int32 StaticFileRead(StaticFileHandle file, uint8* buffer, int32 capacity)
{
    for (;;) {
        const ssize_t got = read(file->fd, buffer, static_cast<size_t>(capacity));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got < 0 ? -1 : static_cast<int32>(got);
    }
}

void StaticFileClose(StaticFileHandle file)
{
    if (file != 0) {
        close(file->fd);
        delete file;
    }
}
