#include "platform/DeviceName.h"

#include <windows.h>

bool ReadDeviceName(char* out, uint32 size)
{
    if (size == 0) {
        return false;
    }
    // Where Windows Embedded Compact keeps the device name (also on the desktop's registry
    // when a test puts it there).
    HKEY key;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, NULL, 0, KEY_QUERY_VALUE, NULL, &key,
                        &disposition) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t name[65];
    DWORD type = 0;
    DWORD bytes = sizeof name - sizeof name[0];
    const LONG result = RegQueryValueExW(key, L"Name", NULL, &type,
                                         reinterpret_cast<BYTE*>(name), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    name[bytes / sizeof name[0]] = L'\0';
    uint32 n = 0;
    for (; name[n] != L'\0' && n + 1 < size; ++n) {
        out[n] = name[n] <= 0xFF ? static_cast<char>(name[n]) : '?';
    }
    out[n] = '\0';
    return n > 0;
}
