#include "platform/UserFile.h"

#include <windows.h>

UserFileResult ReadUserFile(const char* path, uint8* buffer, uint32 capacity, uint32* size)
{
    *size = 0;
    wchar_t widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) {
        return UserFileMissing;
    }
    HANDLE file = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        return UserFileMissing;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    if (low == 0xFFFFFFFF && GetLastError() != NO_ERROR) {
        CloseHandle(file);
        return UserFileNotRegular;
    }
    if (high != 0 || low > capacity) {
        CloseHandle(file);
        return UserFileTooLarge;
    }
    DWORD done = 0;
    while (done < low) {
        DWORD got = 0;
        if (!ReadFile(file, buffer + done, low - done, &got, NULL)) {
            CloseHandle(file);
            return UserFileFailed;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    CloseHandle(file);
    *size = done;
    return UserFileRead;
}
