#include "platform/DeviceName.h"

#include <windows.h>

bool ReadDeviceName(char* out, uint32 size)
{
    if (size == 0)
        return false;
    HKEY key;
    // Opened, never created: a device without the key has no name of its own.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Ident", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    wchar_t name[256];
    DWORD type = 0;
    DWORD bytes = sizeof name - sizeof(wchar_t);
    const LONG result = RegQueryValueExW(key, L"Name", 0, &type,
                                         reinterpret_cast<BYTE*>(name), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ)
        return false;
    const uint32 count = static_cast<uint32>(bytes / sizeof(wchar_t));
    uint32 length = 0;
    for (uint32 i = 0; i < count && name[i] != L'\0' && length + 1 < size; ++i)
        out[length++] = name[i] <= 0xFF ? static_cast<char>(name[i]) : '?';
    out[length] = '\0';
    return length > 0;
}
