#include "platform/posix/FileScreen.h"

#include "platform/DebugLog.h"
#include "platform/posix/NativePixels.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a name led to when it was last refused, so that a refusal is said once and not at
// every capture. The change time tells a FIFO made again apart from the old one, which may
// have left its inode number to it. Kept for the whole process: every screen DC makes its own
// FileScreen.
struct Refusal {
    bool any;
    struct stat info;
};

pthread_mutex_t refusalLock = PTHREAD_MUTEX_INITIALIZER;
Refusal pixelsRefused;
Refusal paletteRefused;

bool SameThing(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void NoteRefused(Refusal* refusal, const char* what, const char* path, const struct stat& info)
{
    pthread_mutex_lock(&refusalLock);
    const bool news = !refusal->any || !SameThing(refusal->info, info);
    refusal->any = true;
    refusal->info = info;
    pthread_mutex_unlock(&refusalLock);
    if (news)
        DebugLog(LogFailure, "%s file %s refused: not a regular file\n", what, path);
}

void NoteUsable(Refusal* refusal)
{
    pthread_mutex_lock(&refusalLock);
    refusal->any = false;
    pthread_mutex_unlock(&refusalLock);
}

// Opens path for reading when it names a regular file; -1 otherwise, as for a missing file.
// Opening a FIFO would wait for a writer, and reading a device may never end, so anything
// else is refused without waiting. *opened receives the open file's details.
int OpenRegular(const char* path, const char* what, Refusal* refusal, struct stat* opened)
{
    struct stat named;
    if (stat(path, &named) != 0) {
        NoteUsable(refusal);
        return -1;
    }
    if (!S_ISREG(named.st_mode)) {
        NoteRefused(refusal, what, path, named);
        return -1;
    }
    // Without waiting, should a FIFO have taken the name since; reads of a regular file are
    // the same either way.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        NoteUsable(refusal);
        return -1;
    }
    if (fstat(fd, opened) != 0) {
        close(fd);
        return -1;
    }
    if (!S_ISREG(opened->st_mode)) {
        close(fd);
        NoteRefused(refusal, what, path, *opened);
        return -1;
    }
    NoteUsable(refusal);
    return fd;
}

// Reads up to size bytes at offset; returns how many arrived.
long ReadAt(int fd, uint8* out, long size, long offset)
{
    long done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out + done, size - done, offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

}  // namespace

FileScreen::FileScreen(const char* screenPath, int32 width, int32 height, int32 depth)
    : HostScreen(width, height, depth), fd(-1), device(0), inode(0)
{
    std::strncpy(path, screenPath, sizeof(path) - 1);
    path[sizeof(path) - 1] = 0;
}

FileScreen::~FileScreen()
{
    mapping.Unmap();
    if (fd >= 0)
        close(fd);
}

// The file that has the name now: the open one while it still does. *size: its size, from the
// same look at it (no second system call for the first read).
bool FileScreen::OpenCurrent(long* size)
{
    struct stat now;
    if (stat(path, &now) != 0) {
        NoteUsable(&pixelsRefused);
        return false;
    }
    *size = static_cast<long>(now.st_size);
    if (fd >= 0 && now.st_dev == device && now.st_ino == inode && mapping.Mapped())
        return true;
    mapping.Unmap();
    if (fd >= 0)
        close(fd);
    struct stat opened;
    fd = OpenRegular(path, "screen", &pixelsRefused, &opened);
    if (fd < 0)
        return false;
    device = opened.st_dev;
    inode = opened.st_ino;
    *size = static_cast<long>(opened.st_size);
    // The whole screen, whatever the file's size now: pages past its end are never touched.
    if (!mapping.Map(fd, NativeRowBytes(Width(), Depth()) * Height())) {
        close(fd);
        fd = -1;
        return false;
    }
    return true;
}

bool FileScreen::CopyRows(const int32* rows, int32 top, int32 count, long fileSize, uint8* out)
{
    const long rowBytes = NativeRowBytes(Width(), Depth());
    // A file cut short during the copy is measured again; one that keeps shrinking under
    // the reads fails the transfer rather than holding it.
    for (int32 attempt = 0; attempt < 3; ++attempt) {
        const long size = attempt == 0 ? fileSize : mapping.FileSize();
        if (size < 0)
            return false;
        bool whole = true;
        if (rows == 0) {
            whole = mapping.Copy(rowBytes * top, rowBytes * count, size, out);
        } else {
            for (int32 i = 0; i < count && whole; ++i)
                whole = mapping.Copy(rowBytes * rows[i], rowBytes, size, out + rowBytes * i);
        }
        if (whole)
            return true;
    }
    return false;
}

bool FileScreen::ReadRows(int32 top, int32 count, uint8* out)
{
    long size = 0;
    return OpenCurrent(&size) && CopyRows(0, top, count, size, out);
}

bool FileScreen::ReadScanlines(const int32* rows, int32 count, uint8* out)
{
    long size = 0;
    return OpenCurrent(&size) && CopyRows(rows, 0, count, size, out);
}

bool FileScreen::RefreshRows(const int32* rows, int32 top, int32 count, long from, long span,
                             uint8* kept, uint8* changed)
{
    long fileSize = 0;
    if (!OpenCurrent(&fileSize))
        return false;
    const long rowBytes = NativeRowBytes(Width(), Depth());
    for (int32 i = 0; i < count; ++i)
        changed[i] = 0;
    // As CopyRows: a file that keeps shrinking under the reads fails the transfer.
    for (int32 attempt = 0; attempt < 3; ++attempt) {
        const long size = attempt == 0 ? fileSize : mapping.FileSize();
        if (size < 0)
            return false;
        bool whole = true;
        for (int32 i = 0; i < count && whole; ++i) {
            const long at = rowBytes * (rows != 0 ? rows[i] : top + i) + from;
            bool differs = changed[i] != 0;
            whole = mapping.Refresh(at, span, size, kept + at, &differs);
            changed[i] = differs ? 1 : 0;
        }
        if (whole)
            return true;
    }
    return false;
}

void FileScreen::ReadPalette(RgbQuad out[256])
{
    std::memset(out, 0, 256 * sizeof(RgbQuad));
    const int32 size = NativePaletteSize(Depth());
    if (size == 0)
        return;
    DefaultPalette(Depth(), out);

    char palettePath[HostScreenPathMax + 4];
    std::strcpy(palettePath, path);
    std::strcat(palettePath, ".pal");
    struct stat opened;
    const int fd = OpenRegular(palettePath, "palette", &paletteRefused, &opened);
    if (fd < 0)
        return;
    uint8 triples[256 * 3];
    const long got = ReadAt(fd, triples, size * 3, 0);
    close(fd);
    if (got < size * 3)
        return;
    for (int32 i = 0; i < size; ++i) {
        out[i].red = triples[i * 3];
        out[i].green = triples[i * 3 + 1];
        out[i].blue = triples[i * 3 + 2];
        out[i].reserved = 0;
    }
}
