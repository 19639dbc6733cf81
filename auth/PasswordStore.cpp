#include "auth/PasswordStore.h"

#include "auth/ErrorBox.h"
#include "auth/VncAuth.h"
#include "platform/PasswordNotice.h"
#include "platform/Store.h"

namespace {

// Fixed here and nowhere else: no outside input names a key or value.
const wchar_t KeyPath[] = L"SOFTWARE\\Tessaro\\VTS";
const wchar_t FullAccessValueName[] = L"pwd";
const wchar_t ViewOnlyValueName[] = L"viewpwd";

const wchar_t* ValueName(PasswordKind kind)
{
    return kind == ViewOnlyPassword ? ViewOnlyValueName : FullAccessValueName;
}

void ClearBytes(void* bytes, uint32 size)
{
    volatile uint8* p = static_cast<volatile uint8*>(bytes);
    for (uint32 i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

bool PasswordStore::WriteValue(const uint8* data, uint32 size, PasswordKind kind)
{
    StoreKey key;
    StoreDisposition disposition;
    if (!key.Create(KeyPath, StoreAllAccess, &disposition)) {
        ShowErrorBox(L"Error opening Registry!");
        return false;
    }
    bool written = key.SetValue(ValueName(kind), StoreTypeBinary, data, size);
    if (!written)
        ShowErrorBox(L"Error writing Registry!");
    key.Flush();
    key.Close();
    NotifyPasswordWritten();
    return written;
}

namespace {

StoredValueState QueryValue(uint8* buffer, uint32 size, PasswordKind kind)
{
    StoreKey key;
    StoreDisposition disposition;
    if (!key.Create(KeyPath, StoreQueryAccess, &disposition))
        return StoredValueOpenFailed;
    // A key made just now cannot hold a value.
    if (disposition != StoreOpenedExistingKey)
        return StoredValueAbsent;
    uint32 type = StoreTypeBinary;
    uint32 length = size;
    switch (key.Query(ValueName(kind), &type, buffer, &length)) {
    case StoreQuerySuccess:
    case StoreQueryMoreData:
        break;
    case StoreQueryMissing:
        return StoredValueAbsent;
    default:
        return StoredValueReadFailed;
    }
    if (type != StoreTypeBinary)
        return StoredValueWrongType;
    return length > 0 ? StoredValuePresent : StoredValueAbsent;
}

} // namespace

bool PasswordStore::ReadValue(uint8* buffer, uint32 size, StoredValueState* state,
                              PasswordKind kind)
{
    const StoredValueState found = QueryValue(buffer, size, kind);
    if (state != 0)
        *state = found;
    return found == StoredValuePresent;
}

uint32 PasswordStore::ReadPassword(char* buffer, uint32 bufferSize, const char** refusal,
                                   PasswordKind kind)
{
    if (refusal != 0)
        *refusal = 0;
    if (bufferSize == 0)
        return 0;
    buffer[0] = '\0';
    uint8 stored[ObscuredPasswordSize] = {0};
    char plain[ObscuredPasswordSize + 1];
    StoredValueState found;
    if (!ReadValue(stored, ObscuredPasswordSize, &found, kind)) {
        ClearBytes(stored, sizeof stored);
        if (refusal != 0 && found != StoredValueAbsent)
            *refusal = DescribeValueState(found);
        return 0;
    }
    RevealPassword(stored, plain);
    uint32 length = 0;
    while (plain[length] != '\0')
        ++length;
    if (length > bufferSize - 1)
        length = bufferSize - 1;
    for (uint32 i = 0; i < length; ++i)
        buffer[i] = plain[i];
    buffer[length] = '\0';
    ClearBytes(stored, sizeof stored);
    ClearBytes(plain, sizeof plain);
    // An obscured empty password reads back as no password.
    return length;
}

const wchar_t PasswordDoesNotFitText[] = L"Password does not fit in 8 bytes\nPlease try again!";

const char* PasswordStore::DescribeValueState(StoredValueState state)
{
    switch (state) {
    case StoredValueOpenFailed:
        return "the password store cannot be opened";
    case StoredValueReadFailed:
        return "the stored password cannot be read";
    case StoredValueWrongType:
        return "the stored password is not a binary value";
    default:
        return "the stored password is usable";
    }
}
