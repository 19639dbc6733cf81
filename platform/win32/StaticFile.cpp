#include "platform/StaticFile.h"

#include <windows.h>

#include <new>

struct StaticFileData {
    HANDLE handle;
};

namespace {

// Some desktop names stand for devices in every folder ("con", "nul.js"); the device's
// devices are "COM1:" and the like, whose colon the caller refuses already.
bool IsDeviceName(const wchar_t* segment, uint32 length)
{
    static const wchar_t* const names[] = {L"con", L"prn", L"aux", L"nul"};
    uint32 base = 0;
    while (base < length && segment[base] != L'.') {
        ++base;
    }
    wchar_t lower[5];
    if (base < 3 || base > 4) {
        return false;
    }
    for (uint32 i = 0; i < base; ++i) {
        const wchar_t c = segment[i];
        lower[i] = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    if (base == 3) {
        for (uint32 i = 0; i < sizeof names / sizeof names[0]; ++i) {
            if (lower[0] == names[i][0] && lower[1] == names[i][1] && lower[2] == names[i][2]) {
                return true;
            }
        }
        return false;
    }
    const bool port = (lower[0] == L'c' && lower[1] == L'o' && lower[2] == L'm') ||
                      (lower[0] == L'l' && lower[1] == L'p' && lower[2] == L't');
    return port && lower[3] >= L'0' && lower[3] <= L'9';
}

}  // namespace

StaticFileResult StaticFileOpen(const wchar_t* root, const char* relativePath,
                                StaticFileHandle* file, uint32* size)
{
    *file = 0;
    *size = 0;
    wchar_t path[MAX_PATH];
    uint32 used = 0;
    for (; root[used] != L'\0'; ++used) {
        if (used + 2 >= MAX_PATH) {
            return StaticFileMissing;
        }
        path[used] = root[used];
    }
    if (used == 0) {
        return StaticFileMissing;
    }
    if (path[used - 1] != L'\\' && path[used - 1] != L'/') {
        path[used++] = L'\\';
    }
    // Segment by segment: no device name, and no link (a reparse point) on the way, since
    // it could lead out of the folder.
    uint32 segmentStart = used;
    for (uint32 i = 0;; ++i) {
        const char c = relativePath[i];
        if (c == '/' || c == '\0') {
            if (IsDeviceName(path + segmentStart, used - segmentStart)) {
                return StaticFileRefused;
            }
            path[used] = L'\0';
            const DWORD attributes = GetFileAttributesW(path);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                return StaticFileMissing;
            }
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                return StaticFileRefused;
            }
            if (c == '\0') {
                if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    return StaticFileMissing;
                }
                break;
            }
        }
        if (used + 1 >= MAX_PATH) {
            return StaticFileMissing;
        }
        path[used++] = c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        if (c == '/') {
            segmentStart = used;
        }
    }
    const HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? StaticFileMissing : StaticFileRefused;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(handle, &high);
    if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0 ||
        low > 0x7FFFFFFFu) {
        CloseHandle(handle);
        return StaticFileRefused;
    }
    StaticFileData* data = new (std::nothrow) StaticFileData;
    if (data == 0) {
        CloseHandle(handle);
        return StaticFileRefused;
    }
    data->handle = handle;
    *file = data;
    *size = low;
    return StaticFileOpened;
}

int32 StaticFileRead(StaticFileHandle file, uint8* buffer, int32 capacity)
{
    DWORD got = 0;
    if (!ReadFile(file->handle, buffer, static_cast<DWORD>(capacity), &got, 0)) {
        return -1;
    }
    return static_cast<int32>(got);
}

void StaticFileClose(StaticFileHandle file)
{
    if (file != 0) {
        CloseHandle(file->handle);
        delete file;
    }
}
