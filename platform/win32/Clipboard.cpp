#include "platform/Clipboard.h"

#include <windows.h>

#include <string.h>

#include <new>

#include "platform/win32/Target.h"

// Clipboard memory: the desktop wants movable global memory that is locked to be read; the
// device takes fixed local memory, whose handle is the address.

namespace {

const int OpenAttempts = 3;
const DWORD OpenRetryMs = 10;

bool Open()
{
    for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
        if (OpenClipboard(0))
            return true;
        Sleep(OpenRetryMs);
    }
    return false;
}

// The text of a clipboard handle and the most characters it can hold (the terminating zero
// ends it earlier).
class LockedText {
public:
    explicit LockedText(HANDLE handle) : handle(handle), text(0), capacity(0)
    {
#if VTS_WIN32_DESKTOP
        text = static_cast<const wchar_t*>(GlobalLock(handle));
        if (text != 0)
            capacity = static_cast<uint32>(GlobalSize(handle) / sizeof(wchar_t));
#else
        text = reinterpret_cast<const wchar_t*>(handle);
        capacity = 0xFFFFFFFFu;
#endif
    }
    ~LockedText()
    {
#if VTS_WIN32_DESKTOP
        if (text != 0)
            GlobalUnlock(handle);
#endif
    }
    const wchar_t* Text() const { return text; }
    uint32 Capacity() const { return capacity; }

private:
    LockedText(const LockedText&);
    LockedText& operator=(const LockedText&);

    HANDLE handle;
    const wchar_t* text;
    uint32 capacity;
};

HANDLE AllocateText(uint32 units)
{
#if VTS_WIN32_DESKTOP
    return GlobalAlloc(GMEM_MOVEABLE, units * sizeof(wchar_t));
#else
    return LocalAlloc(LMEM_FIXED, units * sizeof(wchar_t));
#endif
}

void FreeText(HANDLE handle)
{
#if VTS_WIN32_DESKTOP
    GlobalFree(handle);
#else
    LocalFree(handle);
#endif
}

wchar_t* WritableText(HANDLE handle)
{
#if VTS_WIN32_DESKTOP
    return static_cast<wchar_t*>(GlobalLock(handle));
#else
    return reinterpret_cast<wchar_t*>(handle);
#endif
}

void DoneWriting(HANDLE handle)
{
#if VTS_WIN32_DESKTOP
    GlobalUnlock(handle);
#else
    (void)handle;
#endif
}

// Walks a clipboard text as ClipboardReadText copies it, a CR-LF pair counting as one
// character, and fingerprints its units: two independent hashes and the length, in one pass,
// cheaper than a copy. Stops at the terminating zero, at capacity units, or once more than
// maxLength characters were seen.
struct TextScan {
    uint32 units;
    uint32 characters;
    bool tooLong;
    ClipboardStamp stamp;
};

TextScan ScanText(const wchar_t* text, uint32 capacity, uint32 maxLength)
{
    TextScan scan;
    uint32 fnv = 2166136261u;
    uint32 sum = 5381;
    uint32 units = 0;
    uint32 characters = 0;
    while (units < capacity && text[units] != 0 && characters <= maxLength) {
        const uint32 unit = static_cast<uint16>(text[units]);
        fnv = (fnv ^ unit) * 16777619u;
        sum = sum * 33 + unit;
        if (!(unit == L'\r' && units + 1 < capacity && text[units + 1] == L'\n'))
            ++characters;
        ++units;
    }
    scan.units = units;
    scan.characters = characters;
    scan.tooLong = characters > maxLength;
    scan.stamp.part[0] = units;
    scan.stamp.part[1] = fnv;
    scan.stamp.part[2] = sum;
    scan.stamp.part[3] = scan.tooLong ? 1 : 0;
    scan.stamp.part[4] = 0;
    scan.stamp.part[5] = 1;  // there is a text, even an empty one
    return scan;
}

}  // namespace

bool ClipboardReadStamp(uint32 maxLength, ClipboardStamp* stamp)
{
    ClipboardStamp found;
    memset(&found, 0, sizeof found);
    // Asking needs no open clipboard: the common case of no text costs nothing more.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        *stamp = found;
        return true;
    }
    if (!Open())
        return false;
    HANDLE handle = GetClipboardData(CF_UNICODETEXT);
    if (handle != 0) {
        LockedText locked(handle);
        if (locked.Text() != 0)
            found = ScanText(locked.Text(), locked.Capacity(), maxLength).stamp;
    }
    CloseClipboard();
    *stamp = found;
    return true;
}

ClipboardReadResult ClipboardReadText(uint32 maxLength, wchar_t** text, uint32* length,
                                      ClipboardStamp* stamp)
{
    *text = 0;
    *length = 0;
    memset(stamp, 0, sizeof *stamp);
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT))
        return ClipboardNoText;
    if (!Open())
        return ClipboardReadFailed;
    ClipboardReadResult result = ClipboardNoText;
    HANDLE handle = GetClipboardData(CF_UNICODETEXT);
    if (handle != 0) {
        LockedText locked(handle);
        const wchar_t* source = locked.Text();
        if (source != 0) {
            // Scanned first, so that the copy is made once and only when it fits.
            const TextScan scan = ScanText(source, locked.Capacity(), maxLength);
            *stamp = scan.stamp;
            if (scan.tooLong) {
                result = ClipboardTextTooLong;
            } else {
                wchar_t* copy = new (std::nothrow) wchar_t[scan.characters + 1];
                if (copy == 0) {
                    result = ClipboardReadFailed;
                } else {
                    uint32 used = 0;
                    for (uint32 i = 0; i < scan.units; ++i) {
                        if (source[i] == L'\r' && i + 1 < scan.units && source[i + 1] == L'\n')
                            continue;
                        copy[used++] = source[i];
                    }
                    copy[used] = 0;
                    *text = copy;
                    *length = used;
                    result = ClipboardTextRead;
                }
            }
        }
    }
    CloseClipboard();
    return result;
}

bool ClipboardWriteText(const wchar_t* text, uint32 length, ClipboardStamp* written)
{
    // Made before the clipboard is opened. A line feed not already preceded by a carriage
    // return becomes CR-LF, and the text ends at a zero character, as the clipboard's does.
    uint32 end = 0;
    while (end < length && text[end] != 0)
        ++end;
    uint32 units = 1;
    for (uint32 i = 0; i < end; ++i)
        units += text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r') ? 2 : 1;
    HANDLE handle = AllocateText(units);
    if (handle == 0)
        return false;
    wchar_t* target = WritableText(handle);
    if (target == 0) {
        FreeText(handle);
        return false;
    }
    uint32 used = 0;
    for (uint32 i = 0; i < end; ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r'))
            target[used++] = L'\r';
        target[used++] = text[i];
    }
    target[used] = 0;
    // The system owns the memory once SetClipboardData took it: the stamp is taken now.
    const ClipboardStamp stamp = ScanText(target, units, 0xFFFFFFFFu).stamp;
    DoneWriting(handle);

    if (!Open()) {
        FreeText(handle);
        return false;
    }
    const bool done = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, handle) != 0;
    CloseClipboard();
    if (!done) {
        FreeText(handle);
        return false;
    }
    *written = stamp;
    return true;
}
