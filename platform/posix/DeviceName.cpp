#include "platform/DeviceName.h"

#include <unistd.h>

bool ReadDeviceName(char* out, uint32 size)
{
    if (size == 0) {
        return false;
    }
    char name[256];
    if (gethostname(name, sizeof name) != 0) {
        return false;
    }
    name[sizeof name - 1] = '\0';
    uint32 n = 0;
    for (; name[n] != '\0' && n + 1 < size; ++n) {
        out[n] = (static_cast<unsigned char>(name[n]) < 0x80) ? name[n] : '?';
    }
    out[n] = '\0';
    return n > 0;
}
