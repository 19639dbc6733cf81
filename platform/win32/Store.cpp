#include "platform/Store.h"

#include <windows.h>

namespace {

HKEY KeyOf(void* handle)
{
    return static_cast<HKEY>(handle);
}

// The registry returns its reason instead of setting the thread's last error; the callers'
// error box shows the last error, so it is set here.
bool Succeeded(LONG result)
{
    if (result == ERROR_SUCCESS)
        return true;
    SetLastError(static_cast<DWORD>(result));
    return false;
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
    HKEY key = 0;
    DWORD created = 0;
    REGSAM desired = access == StoreAllAccess ? KEY_ALL_ACCESS : KEY_QUERY_VALUE;
    if (!Succeeded(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, NULL, 0, desired, NULL, &key,
                                   &created)))
        return false;
    handle = key;
    *disposition =
        created == REG_OPENED_EXISTING_KEY ? StoreOpenedExistingKey : StoreCreatedNewKey;
    return true;
}

StoreQueryResult StoreKey::Query(const wchar_t* name, uint32* type, uint8* data, uint32* size)
{
    if (handle == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return StoreQueryFailed;
    }
    DWORD valueType = *type;
    DWORD length = *size;
    LONG result = RegQueryValueExW(KeyOf(handle), name, NULL, &valueType, data, &length);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        SetLastError(static_cast<DWORD>(result));
        return result == ERROR_FILE_NOT_FOUND ? StoreQueryMissing : StoreQueryFailed;
    }
    *type = valueType;
    *size = length;
    return result == ERROR_MORE_DATA ? StoreQueryMoreData : StoreQuerySuccess;
}

bool StoreKey::SetValue(const wchar_t* name, uint32 type, const uint8* data, uint32 size)
{
    if (handle == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // An empty value still wants a valid data pointer.
    static const BYTE nothing = 0;
    const BYTE* bytes = (size == 0 || data == 0) ? &nothing : data;
    return Succeeded(RegSetValueExW(KeyOf(handle), name, 0, type, bytes, size));
}

bool StoreKey::Flush()
{
    if (handle == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return Succeeded(RegFlushKey(KeyOf(handle)));
}

void StoreKey::Close()
{
    if (handle != 0)
        RegCloseKey(KeyOf(handle));
    handle = 0;
}
