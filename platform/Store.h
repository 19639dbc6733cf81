#ifndef VTS_PLATFORM_STORE_H
#define VTS_PLATFORM_STORE_H

#include "platform/Types.h"

// The machine-wide persistent store, shaped like the registry under HKEY_LOCAL_MACHINE: keys
// named by backslash-separated paths, holding typed values. The device uses the registry; the
// host keeps a folder per key under VTS_HOME (default $XDG_STATE_HOME/vts, else
// ~/.local/state/vts) and a file per value carrying its type, folders mode 0700, files 0600.
// Key paths and value names are fixed texts of the program, never outside input; the host
// refuses empty components, "." and "..", and '/'.
// A failing call leaves its reason as the platform's last error (LastErrorCode).

enum StoreAccess {
    StoreQueryAccess, // KEY_QUERY_VALUE: values can be read
    StoreAllAccess    // KEY_ALL_ACCESS: values can also be written
};

enum StoreDisposition {
    StoreCreatedNewKey = 1,    // REG_CREATED_NEW_KEY
    StoreOpenedExistingKey = 2 // REG_OPENED_EXISTING_KEY
};

// Value types, numbered as the registry numbers them.
enum { StoreTypeString = 1, StoreTypeBinary = 3 };

enum StoreQueryResult {
    StoreQuerySuccess,  // the whole value was copied
    StoreQueryMoreData, // the value is longer than the buffer (ERROR_MORE_DATA)
    StoreQueryMissing,  // the key holds no value of that name (ERROR_FILE_NOT_FOUND)
    StoreQueryFailed    // there is a value but it cannot be read, or the key is not open
};

// One open key. Owned by its creator; one thread at a time (separate keys may be used from
// different threads at once).
class StoreKey {
public:
    StoreKey();
    ~StoreKey(); // closes the key if it is open

    // Creates the key (and its parents) or opens it when it exists; *disposition says which.
    bool Create(const wchar_t* path, StoreAccess access, StoreDisposition* disposition);

    // Reads value name: *type receives its type, *size holds the buffer's size on entry and the
    // value's full length on return. With StoreQueryMoreData the buffer holds what the platform
    // left there: the value's first *size bytes on the host.
    StoreQueryResult Query(const wchar_t* name, uint32* type, uint8* data, uint32* size);

    // Writes value name with type and size bytes of data (size 0: an empty value). Needs
    // StoreAllAccess. The host replaces the value's file atomically.
    bool SetValue(const wchar_t* name, uint32 type, const uint8* data, uint32 size);

    // Commits the key to persistent storage.
    bool Flush();

    void Close();

private:
    StoreKey(const StoreKey&);
    StoreKey& operator=(const StoreKey&);

    void* handle; // the platform's key
};

#endif
