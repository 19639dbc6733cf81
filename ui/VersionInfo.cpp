#include "ui/VersionInfo.h"

#include "platform/BoundedFormat.h"
#include "ui/DecimalText.h"

VersionInfo::VersionInfo(ModuleHandle module) : module(module)
{
    // Assigned here rather than in the initialiser list: some C libraries define major() and
    // minor() as function-like macros.
    this->major = 0;
    this->minor = 0;
    this->build = 0;
    formatted[0] = L'\0';
}

bool VersionInfo::Read()
{
    VersionResource resource;
    if (!resource.Load(module))
        return false;
    bool result = false;
    for (uint32 i = 0; i < resource.TranslationCount(); ++i) {
        const wchar_t* text = resource.FileVersion(i);
        if (text == 0)
            break;
        if (ApplyFileVersion(text))
            result = true;
    }
    return result;
}

bool VersionInfo::ApplyFileVersion(const wchar_t* text)
{
    int32* fields[3] = {&this->major, &this->minor, &this->build};
    int piece = 0;
    const wchar_t* p = text;
    while (piece < 3 && *p != L'\0') {
        if (*p == L',') {
            ++p;
            continue;
        }
        // The number ends at the first non-digit, which the comma always is.
        *fields[piece++] = ReadDecimal(p);
        while (*p != L'\0' && *p != L',')
            ++p;
    }
    return piece == 3;
}

const wchar_t* VersionInfo::Format()
{
    FormatBoundedWide(formatted, 256, L"%d.%d.%d", this->major, this->minor, this->build);
    return formatted;
}
