#include "platform/Random.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

// For kernels without getrandom.
bool ReadUrandom(uint8* buffer, uint32 size)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    uint32 done = 0;
    while (done < size) {
        ssize_t n = read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<uint32>(n);
    }
    close(fd);
    return done == size;
}

} // namespace

bool FillSecureRandom(uint8* buffer, uint32 size)
{
    uint32 done = 0;
    while (done < size) {
        ssize_t n = getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == ENOSYS)
                return ReadUrandom(buffer + done, size - done);
            return false;
        }
        done += static_cast<uint32>(n);
    }
    return true;
}
