#include "platform/UserFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UserFileResult ReadUserFile(const char* path, uint8* buffer, uint32 capacity, uint32* size)
{
    *size = 0;
    // Non-blocking, so that a FIFO named by mistake cannot hold the caller in open.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return UserFileMissing;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return UserFileNotRegular;
    }
    if (info.st_size > static_cast<off_t>(capacity)) {
        close(fd);
        return UserFileTooLarge;
    }
    uint32 done = 0;
    while (done < capacity) {
        const ssize_t n = read(fd, buffer + done, capacity - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            close(fd);
            return UserFileFailed;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint32>(n);
    }
    // A file that grew past the buffer while being read is as long as one that was.
    uint8 extra;
    const bool more = done == capacity && read(fd, &extra, 1) == 1;
    close(fd);
    if (more) {
        return UserFileTooLarge;
    }
    *size = done;
    return UserFileRead;
}
