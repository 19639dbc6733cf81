#ifndef VTS_PLATFORM_VERSIONRESOURCE_H
#define VTS_PLATFORM_VERSIONRESOURCE_H

#include "platform/Types.h"

// A module of the program (an instance handle); null stands for the program's own file.
typedef void* ModuleHandle;

// The FileVersion texts of a module's version resource, one per entry of its translation
// table, in table order. The host build has no resources: it offers one translation whose
// text is the build's version (VTS_VERSION_TEXT).
// Owned by its creator; one thread at a time.
class VersionResource {
public:
    VersionResource();
    ~VersionResource();

    // Reads the module's version information and its translation table. False when the module
    // path, the version information or a non-empty translation table cannot be had.
    bool Load(ModuleHandle module);

    // Complete entries of the translation table (0 before a successful Load).
    uint32 TranslationCount() const;

    // The FileVersion text of translation index, NUL-terminated; null when it cannot be queried
    // or is empty. Valid until the next call or the destructor.
    const wchar_t* FileVersion(uint32 index);

private:
    VersionResource(const VersionResource&);
    VersionResource& operator=(const VersionResource&);

    uint8* data;               // the module's version information block
    const uint8* translations; // inside data: pairs of 16-bit language and code page
    uint32 translationCount;
    wchar_t text[256];
};

#endif
