#include "platform/Clipboard.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "platform/DebugLog.h"
#include "platform/Settings.h"
#include "platform/posix/ClipboardTesting.h"
#include "platform/posix/OwnFile.h"

namespace {

pthread_mutex_t hookLock = PTHREAD_MUTEX_INITIALIZER;
PosixClipboardHook hook = 0;

void RunHook(PosixClipboardCall call)
{
    pthread_mutex_lock(&hookLock);
    const PosixClipboardHook current = hook;
    pthread_mutex_unlock(&hookLock);
    if (current != 0) {
        current(call);
    }
}

// What the name led to when it was last refused, so that a refusal is said once and not at
// every look. The change time tells a FIFO made again apart from the old one, which may have
// left its inode number to it. Cleared whenever the name leads to a regular file or to
// nothing.
pthread_mutex_t refusalLock = PTHREAD_MUTEX_INITIALIZER;
bool refused = false;
struct stat refusedInfo;

bool SameThing(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void NoteRefused(const char* path, const struct stat& info, OwnFileVerdict why)
{
    pthread_mutex_lock(&refusalLock);
    const bool news = !refused || !SameThing(refusedInfo, info);
    refused = true;
    refusedInfo = info;
    pthread_mutex_unlock(&refusalLock);
    if (news) {
        DebugLog(LogFailure, "clipboard file %s refused: %s\n", path, OwnFileRefusalText(why));
    }
}

void NoteUsable()
{
    pthread_mutex_lock(&refusalLock);
    refused = false;
    pthread_mutex_unlock(&refusalLock);
}

bool ClipboardPath(char* path, int32 size)
{
    return GetSetting("VTS_CLIPBOARD", path, size) && path[0] != '\0';
}

// Decodes UTF-8; a malformed sequence becomes one U+FFFD. Returns the number of characters
// written to out (which holds at least length characters), or counts only when out is null.
uint32 DecodeUtf8(const unsigned char* bytes, size_t length, wchar_t* out)
{
    uint32 count = 0;
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        uint32 value;
        size_t extra;
        uint32 least;
        if (lead < 0x80) {
            value = lead;
            extra = 0;
            least = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
            extra = 1;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
            extra = 2;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07;
            extra = 3;
            least = 0x10000;
        } else {
            value = 0xFFFD;
            extra = 0;
            least = 0;
        }
        size_t used = 1;
        bool good = true;
        for (size_t k = 0; k < extra; ++k) {
            if (i + used >= length || (bytes[i + used] & 0xC0) != 0x80) {
                good = false;
                break;
            }
            value = (value << 6) | (bytes[i + used] & 0x3F);
            ++used;
        }
        if (!good || value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            value = 0xFFFD;
        }
        if (out != 0) {
            out[count] = static_cast<wchar_t>(value);
        }
        ++count;
        i += used;
    }
    return count;
}

// At most 4 bytes per character.
size_t EncodeUtf8(const wchar_t* text, uint32 length, unsigned char* out)
{
    size_t used = 0;
    for (uint32 i = 0; i < length; ++i) {
        uint32 c = static_cast<uint32>(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out[used++] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            out[used++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[used++] = static_cast<unsigned char>(0xE0 | (c >> 12));
            out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            out[used++] = static_cast<unsigned char>(0xF0 | (c >> 18));
            out[used++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            out[used++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            out[used++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return used;
}

// A rename gives a new inode; a write in place changes the time or the size.
ClipboardStamp StampOf(const struct stat& info)
{
    ClipboardStamp stamp;
    stamp.part[0] = static_cast<uint32>(info.st_dev);
    stamp.part[1] = static_cast<uint32>(info.st_ino);
    stamp.part[2] = static_cast<uint32>(info.st_size);
    stamp.part[3] = static_cast<uint32>(info.st_mtim.tv_sec);
    stamp.part[4] = static_cast<uint32>(info.st_mtim.tv_nsec);
    stamp.part[5] = 1;  // a file exists, even an empty one
    return stamp;
}

bool WriteAll(int fd, const unsigned char* data, size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void PosixClipboardSetHook(PosixClipboardHook newHook)
{
    pthread_mutex_lock(&hookLock);
    hook = newHook;
    pthread_mutex_unlock(&hookLock);
}

bool ClipboardReadStamp(uint32 maxLength, ClipboardStamp* stamp)
{
    (void)maxLength;  // the file's details say whether it changed, whatever its length
    RunHook(PosixClipboardReadStamp);
    memset(stamp, 0, sizeof *stamp);
    char path[PATH_MAX];
    if (!ClipboardPath(path, sizeof path)) {
        NoteUsable();
        return true;
    }
    struct stat info;
    const OwnFileVerdict verdict = CheckOwnFile(path, &info);
    if (verdict == OwnFileAccepted) {
        NoteUsable();
        *stamp = StampOf(info);
    } else if (verdict == OwnFileMissing || verdict == OwnFileUnusable) {
        NoteUsable();
    } else {
        NoteRefused(path, info, verdict);
    }
    return true;
}

ClipboardReadResult ClipboardReadText(uint32 maxLength, wchar_t** text, uint32* length,
                                      ClipboardStamp* stamp)
{
    RunHook(PosixClipboardReadText);
    *text = 0;
    *length = 0;
    memset(stamp, 0, sizeof *stamp);
    char path[PATH_MAX];
    if (!ClipboardPath(path, sizeof path)) {
        return ClipboardNoText;
    }
    // Only the user's own regular file is a clipboard: opening a FIFO waits for a writer,
    // opening a device may act on it, and a link may lead to anybody's file. What is not one
    // holds no text, like a missing file.
    struct stat info;
    OwnFileVerdict verdict = CheckOwnFile(path, &info);
    if (verdict == OwnFileMissing) {
        return ClipboardNoText;
    }
    if (verdict != OwnFileAccepted && verdict != OwnFileUnusable) {
        NoteRefused(path, info, verdict);
        return ClipboardNoText;
    }
    // Checked again on what was opened, should something else have taken the name since.
    int fd = OpenOwnFile(path, O_RDONLY, 0, &verdict, &info);
    if (fd < 0) {
        if (verdict == OwnFileMissing) {
            return ClipboardNoText;
        }
        if (verdict == OwnFileUnusable) {
            return ClipboardReadFailed;
        }
        NoteRefused(path, info, verdict);
        return ClipboardNoText;
    }
    NoteUsable();
    // Taken from the open file, so that it belongs to the text read even when the file is
    // replaced meanwhile.
    *stamp = StampOf(info);
    // No character takes more than 4 bytes, so a longer file has too many characters.
    const uint64 size = static_cast<uint64>(info.st_size);
    if (size > static_cast<uint64>(maxLength) * 4) {
        close(fd);
        return ClipboardTextTooLong;
    }
    unsigned char* bytes = new (std::nothrow) unsigned char[static_cast<size_t>(size) + 1];
    if (bytes == 0) {
        close(fd);
        return ClipboardReadFailed;
    }
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, bytes + got, static_cast<size_t>(size) - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // a file cut short meanwhile: what was read stands
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    const uint32 count = DecodeUtf8(bytes, got, 0);
    if (count > maxLength) {
        delete[] bytes;
        return ClipboardTextTooLong;
    }
    wchar_t* decoded = new (std::nothrow) wchar_t[count + 1];
    if (decoded == 0) {
        delete[] bytes;
        return ClipboardReadFailed;
    }
    DecodeUtf8(bytes, got, decoded);
    decoded[count] = L'\0';
    delete[] bytes;
    *text = decoded;
    *length = count;
    return ClipboardTextRead;
}

bool ClipboardWriteText(const wchar_t* text, uint32 length, ClipboardStamp* written)
{
    RunHook(PosixClipboardWriteText);
    char path[PATH_MAX];
    if (!ClipboardPath(path, sizeof path)) {
        return false;
    }
    // The rename would put a file in place of a FIFO, a device, a link or another user's file,
    // none of them ours to replace.
    struct stat named;
    const OwnFileVerdict verdict = CheckOwnFile(path, &named);
    if (verdict != OwnFileAccepted && verdict != OwnFileMissing) {
        if (verdict != OwnFileUnusable) {
            NoteRefused(path, named, verdict);
        }
        return false;
    }
    NoteUsable();
    char temporary[PATH_MAX + 16];
    if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >=
        static_cast<int>(sizeof temporary)) {
        return false;
    }
    unsigned char* bytes = new (std::nothrow) unsigned char[static_cast<size_t>(length) * 4 + 1];
    if (bytes == 0) {
        return false;
    }
    const size_t size = EncodeUtf8(text, length, bytes);
    // Written beside the file and renamed over it, so that a reader sees the old text or the
    // new one, never a part. mkstemp makes the file readable by its owner only.
    int fd = mkstemp(temporary);
    bool ok = fd >= 0;
    if (ok) {
        struct stat info;
        memset(&info, 0, sizeof info);
        ok = WriteAll(fd, bytes, size) && fstat(fd, &info) == 0;
        ok = close(fd) == 0 && ok;
        // The rename keeps the inode and the modification time, so the stamp holds after it.
        if (ok) {
            *written = StampOf(info);
            ok = rename(temporary, path) == 0;
        }
        if (!ok) {
            unlink(temporary);
        }
    }
    delete[] bytes;
    return ok;
}
