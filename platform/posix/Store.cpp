#include "platform/Store.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <new>

#include "platform/posix/HomeFolder.h"

namespace {

// Each value file starts with its type, 4 bytes little-endian; the data follows.
const uint32 HeaderSize = 4;

struct HostKey {
    char folder[PATH_MAX];
    bool writable;
};

// Appends "/" and the name text[0..length) to path. Names are plain ASCII without '/', not
// empty, "." or ".."; a leading '.' is refused too, which keeps temporary files apart.
bool AppendName(char* path, size_t size, const wchar_t* text, size_t length)
{
    if (length == 0 || text[0] == L'.') {
        errno = EINVAL;
        return false;
    }
    size_t used = strlen(path);
    if (used + 1 + length >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    path[used++] = '/';
    for (size_t i = 0; i < length; ++i) {
        wchar_t c = text[i];
        if (c <= 0x20 || c >= 0x7F || c == L'/') {
            errno = EINVAL;
            return false;
        }
        path[used++] = static_cast<char>(c);
    }
    path[used] = '\0';
    return true;
}

// Creates path as a folder unless it is one; *existed says which.
bool MakeFolder(const char* path, bool* existed)
{
    if (mkdir(path, 0700) == 0) {
        *existed = false;
        return true;
    }
    if (errno != EEXIST)
        return false;
    struct stat info;
    if (stat(path, &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    *existed = true;
    return true;
}

// A folder of the store that another user could change or replace is not used.
bool FitForUse(const char* path)
{
    if (CheckHostFolder(path) == HostFolderFit)
        return true;
    errno = EACCES;
    return false;
}

// Every folder from the root down to the home folder itself.
bool MakeParents(char* path)
{
    for (char* p = path + 1; *p != '\0'; ++p) {
        if (*p != '/')
            continue;
        *p = '\0';
        bool existed;
        bool ok = MakeFolder(path, &existed);
        *p = '/';
        if (!ok)
            return false;
    }
    bool existed;
    return MakeFolder(path, &existed);
}

bool ValuePath(const HostKey* key, const wchar_t* name, char* path, size_t size)
{
    if (strlen(key->folder) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    strcpy(path, key->folder);
    return AppendName(path, size, name, wcslen(name));
}

bool WriteAll(int fd, const uint8* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads up to size bytes; returns how many were read, or -1.
ssize_t ReadUpTo(int fd, uint8* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

StoreKey::StoreKey() : handle(0) {}

StoreKey::~StoreKey()
{
    Close();
}

bool StoreKey::Create(const wchar_t* path, StoreAccess access, StoreDisposition* disposition)
{
    Close();
    HostKey* key = new (std::nothrow) HostKey;
    if (key == 0) {
        errno = ENOMEM;
        return false;
    }
    key->writable = (access == StoreAllAccess);
    if (!HostHomeFolder(key->folder, sizeof key->folder) || !MakeParents(key->folder) ||
        !FitForUse(key->folder)) {
        delete key;
        return false;
    }

    bool existed = true;
    const wchar_t* component = path;
    for (;;) {
        const wchar_t* end = component;
        while (*end != L'\0' && *end != L'\\')
            ++end;
        if (!AppendName(key->folder, sizeof key->folder, component, end - component) ||
            !MakeFolder(key->folder, &existed) || !FitForUse(key->folder)) {
            delete key;
            return false;
        }
        if (*end == L'\0')
            break;
        component = end + 1;
    }
    *disposition = existed ? StoreOpenedExistingKey : StoreCreatedNewKey;
    handle = key;
    return true;
}

StoreQueryResult StoreKey::Query(const wchar_t* name, uint32* type, uint8* data, uint32* size)
{
    HostKey* key = static_cast<HostKey*>(handle);
    char path[PATH_MAX];
    if (key == 0) {
        errno = EBADF;
        return StoreQueryFailed;
    }
    if (!ValuePath(key, name, path, sizeof path))
        return StoreQueryFailed;
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? StoreQueryMissing : StoreQueryFailed;

    StoreQueryResult result = StoreQueryFailed;
    struct stat info;
    uint8 header[HeaderSize];
    const off_t headerBytes = static_cast<off_t>(HeaderSize);
    if (fstat(fd, &info) != 0) {
        // errno says why
    } else if (!S_ISREG(info.st_mode) || info.st_size < headerBytes ||
               info.st_size - headerBytes > static_cast<off_t>(0x7FFFFFFF)) {
        errno = EIO; // not a value file of ours
    } else if (ReadUpTo(fd, header, HeaderSize) == static_cast<ssize_t>(HeaderSize)) {
        uint32 length = static_cast<uint32>(info.st_size - headerBytes);
        uint32 wanted = length < *size ? length : *size;
        if (ReadUpTo(fd, data, wanted) == static_cast<ssize_t>(wanted)) {
            *type = static_cast<uint32>(header[0]) | (static_cast<uint32>(header[1]) << 8) |
                    (static_cast<uint32>(header[2]) << 16) |
                    (static_cast<uint32>(header[3]) << 24);
            result = length > *size ? StoreQueryMoreData : StoreQuerySuccess;
            *size = length;
        } else {
            errno = EIO;
        }
    } else {
        errno = EIO;
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

bool StoreKey::SetValue(const wchar_t* name, uint32 type, const uint8* data, uint32 size)
{
    HostKey* key = static_cast<HostKey*>(handle);
    char path[PATH_MAX];
    char temporary[PATH_MAX];
    if (key == 0) {
        errno = EBADF;
        return false;
    }
    if (!key->writable) {
        errno = EACCES;
        return false;
    }
    if (!ValuePath(key, name, path, sizeof path))
        return false;
    // Written beside the value and renamed over it, so a reader never sees half a value.
    int written = snprintf(temporary, sizeof temporary, "%s/.%s.new", key->folder,
                           strrchr(path, '/') + 1);
    if (written <= 0 || static_cast<size_t>(written) >= sizeof temporary) {
        errno = ENAMETOOLONG;
        return false;
    }
    unlink(temporary);
    int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    uint8 header[HeaderSize] = {static_cast<uint8>(type), static_cast<uint8>(type >> 8),
                                static_cast<uint8>(type >> 16), static_cast<uint8>(type >> 24)};
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, header, HeaderSize) &&
              (size == 0 || WriteAll(fd, data, size)) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // An empty folder in the value's place (nothing the store writes) would keep the value from
    // ever being replaced; anything else is replaced by the rename itself.
    if (ok && rename(temporary, path) != 0) {
        saved = errno;
        if (saved != EISDIR || rmdir(path) != 0) {
            ok = false;
        } else if (rename(temporary, path) != 0) {
            ok = false;
            saved = errno;
        }
    }
    if (!ok)
        unlink(temporary);
    errno = saved;
    return ok;
}

bool StoreKey::Flush()
{
    HostKey* key = static_cast<HostKey*>(handle);
    if (key == 0) {
        errno = EBADF;
        return false;
    }
    // The values are synced as they are written; what remains is the folder's entries.
    int fd = open(key->folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

void StoreKey::Close()
{
    delete static_cast<HostKey*>(handle);
    handle = 0;
}
