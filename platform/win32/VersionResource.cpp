#include "platform/VersionResource.h"

#include <windows.h>

#include <cwchar>
#include <cstring>
#include <new>

#include "platform/BoundedFormat.h"

VersionResource::VersionResource() : data(0), translations(0), translationCount(0)
{
    text[0] = L'\0';
}

VersionResource::~VersionResource()
{
    delete[] data;
}

bool VersionResource::Load(ModuleHandle module)
{
    delete[] data;
    data = 0;
    translations = 0;
    translationCount = 0;

    wchar_t path[MAX_PATH];
    DWORD pathLength = GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH);
    // A path that fills the buffer may come back cut and without its terminator: not a path.
    if (pathLength == 0 || pathLength >= MAX_PATH)
        return false;
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &unused);
    if (size == 0)
        return false;
    data = new (std::nothrow) uint8[size];
    if (data == 0)
        return false;
    void* table = 0;
    UINT length = 0;
    if (!GetFileVersionInfoW(path, 0, size, data) ||
        !VerQueryValueW(data, L"\\VarFileInfo\\Translation", &table, &length) || length == 0) {
        delete[] data;
        data = 0;
        return false;
    }
    translations = static_cast<const uint8*>(table);
    translationCount = length / 4;
    return true;
}

uint32 VersionResource::TranslationCount() const
{
    return translationCount;
}

const wchar_t* VersionResource::FileVersion(uint32 index)
{
    if (index >= translationCount)
        return 0;
    // The table is not necessarily aligned inside the block.
    WORD pair[2];
    std::memcpy(pair, translations + 4 * index, sizeof pair);
    wchar_t query[64];
    FormatBoundedWide(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", pair[0], pair[1]);

    void* value = 0;
    UINT length = 0;
    if (!VerQueryValueW(data, query, &value, &length) || length == 0)
        return 0;
    // Copy out bounded: a damaged resource need not end its text.
    const wchar_t* source = static_cast<const wchar_t*>(value);
    UINT n = 0;
    while (n < length && n < 255 && source[n] != L'\0') {
        text[n] = source[n];
        ++n;
    }
    text[n] = L'\0';
    return text;
}
