#include "platform/posix/GuardedMapping.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The copy under way on this thread, if any: where a fault in it jumps back to. Volatile, so
// that the store before the copy is not dropped as dead (the copy itself never reads it).
__thread sigjmp_buf* volatile guardedCopy = 0;

pthread_once_t handlerOnce = PTHREAD_ONCE_INIT;
struct sigaction previousHandler;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    sigjmp_buf* jump = guardedCopy;
    if (jump != 0) {
        guardedCopy = 0;
        siglongjmp(*jump, 1);
    }
    // Not a guarded copy's fault: whatever handled it before does.
    if ((previousHandler.sa_flags & SA_SIGINFO) != 0 && previousHandler.sa_sigaction != 0) {
        previousHandler.sa_sigaction(signal, info, context);
        return;
    }
    if (previousHandler.sa_handler != SIG_DFL && previousHandler.sa_handler != SIG_IGN) {
        previousHandler.sa_handler(signal);
        return;
    }
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof(fallback));
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, 0);
    raise(SIGBUS);
}

void InstallHandler()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = &OnBusError;
    // Not deferred: the jump out of the handler leaves SIGBUS unblocked without restoring a
    // signal mask (sigsetjmp without saving it costs no system call per copy).
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousHandler);
}

// Kept out of line, so that what the jump returns to holds nothing in registers it changed.
bool __attribute__((noinline)) CopyGuarded(uint8* out, const uint8* from, long size)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0)
        return false;
    guardedCopy = &jump;
    std::memcpy(out, from, static_cast<size_t>(size));
    guardedCopy = 0;
    return true;
}

// As CopyGuarded, but only where out differs; *changed as for Refresh.
bool __attribute__((noinline)) RefreshGuarded(uint8* out, const uint8* from, long size,
                                              bool* changed)
{
    sigjmp_buf jump;
    if (sigsetjmp(jump, 0) != 0) {
        *changed = true;
        return false;
    }
    guardedCopy = &jump;
    if (std::memcmp(out, from, static_cast<size_t>(size)) != 0) {
        *changed = true;
        std::memcpy(out, from, static_cast<size_t>(size));
    }
    guardedCopy = 0;
    return true;
}

}  // namespace

GuardedMapping::GuardedMapping() : fd(-1), base(0), length(0)
{
}

GuardedMapping::~GuardedMapping()
{
    Unmap();
}

bool GuardedMapping::Map(int file, long size)
{
    Unmap();
    pthread_once(&handlerOnce, &InstallHandler);
    if (size <= 0)
        return false;
    void* at = mmap(0, static_cast<size_t>(size), PROT_READ, MAP_SHARED, file, 0);
    if (at == MAP_FAILED)
        return false;
    fd = file;
    base = static_cast<uint8*>(at);
    length = size;
    return true;
}

void GuardedMapping::Unmap()
{
    if (base != 0)
        munmap(base, static_cast<size_t>(length));
    base = 0;
    length = 0;
    fd = -1;
}

long GuardedMapping::FileSize() const
{
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0)
        return -1;
    return static_cast<long>(info.st_size);
}

long GuardedMapping::PresentBytes(long offset, long size, long fileSize) const
{
    long limit = fileSize < length ? fileSize : length;
    if (limit < 0)
        limit = 0;
    const long present = offset < limit ? limit - offset : 0;
    return present > size ? size : present;
}

bool GuardedMapping::Copy(long offset, long size, long fileSize, uint8* out) const
{
    const long present = PresentBytes(offset, size, fileSize);
    if (present > 0 && !CopyGuarded(out, base + offset, present))
        return false;
    if (present < size)
        std::memset(out + present, 0, static_cast<size_t>(size - present));
    return true;
}

bool GuardedMapping::Refresh(long offset, long size, long fileSize, uint8* kept,
                             bool* changed) const
{
    const long present = PresentBytes(offset, size, fileSize);
    if (present > 0 && !RefreshGuarded(kept, base + offset, present, changed))
        return false;
    for (long i = present; i < size; ++i) {
        if (kept[i] != 0) {
            *changed = true;
            std::memset(kept + i, 0, static_cast<size_t>(size - i));
            break;
        }
    }
    return true;
}
