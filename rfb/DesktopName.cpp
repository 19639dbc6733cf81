#include "rfb/DesktopName.h"

#include <cstring>

#include "platform/DeviceName.h"

namespace {

const char FixedName[] = "ZYRK";

void CopyName(const char* name, char* out, uint32 size)
{
    std::strncpy(out, name, size - 1);
    out[size - 1] = '\0';
}

}  // namespace

void ChooseDesktopName(const char* configured, char* out, uint32 size)
{
    if (size == 0) {
        return;
    }
    if (configured != 0 && configured[0] != '\0') {
        CopyName(configured, out, size);
    } else if (!ReadDeviceName(out, size)) {
        CopyName(FixedName, out, size);
    }
}
