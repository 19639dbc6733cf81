#ifndef VTS_UI_VERSIONINFO_H
#define VTS_UI_VERSIONINFO_H

#include "platform/Types.h"
#include "platform/VersionResource.h"

// The program's version as its version resource's FileVersion text gives it ("4, 0, 0, 1"
// shows as 4.0.0). Read at the moment of display; owned by the caller, one thread at a time.
class VersionInfo {
public:
    explicit VersionInfo(ModuleHandle module = 0);

    // Fills major, minor and build from each translation's FileVersion in table order (a later
    // translation overwrites an earlier one). True when some translation gave all three.
    bool Read();

    // Reads one FileVersion text: pieces split at commas (empty pieces skipped), each a signed
    // decimal. Sets major, minor and build from the first three pieces present and keeps the
    // fields it did not reach. True when a third piece was found.
    bool ApplyFileVersion(const wchar_t* text);

    // "%d.%d.%d" of major, minor and build; valid until the next Format or the destructor.
    const wchar_t* Format();

    ModuleHandle module;
    // 0 until a FileVersion text sets them.
    int32 major;
    int32 minor;
    int32 build;

private:
    wchar_t formatted[256];
};

#endif
