#include "platform/VersionResource.h"

#ifndef VTS_VERSION_TEXT
#error "VTS_VERSION_TEXT must give the FileVersion text of the build, such as 4, 0, 0, 1"
#endif

#define VTS_WIDEN_TEXT(x) L##x
#define VTS_WIDE_TEXT(x) VTS_WIDEN_TEXT(x)

VersionResource::VersionResource() : data(0), translations(0), translationCount(0)
{
    text[0] = L'\0';
}

VersionResource::~VersionResource() {}

bool VersionResource::Load(ModuleHandle)
{
    translationCount = 1;
    return true;
}

uint32 VersionResource::TranslationCount() const
{
    return translationCount;
}

const wchar_t* VersionResource::FileVersion(uint32 index)
{
    static const wchar_t buildVersion[] = VTS_WIDE_TEXT(VTS_VERSION_TEXT);
    if (index >= translationCount || buildVersion[0] == L'\0')
        return 0;
    return buildVersion;
}
