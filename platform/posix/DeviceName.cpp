#include "platform/DeviceName.h"

#include <unistd.h>

bool ReadDeviceName(char* out, uint32 size)
{
    if (size == 0)
        return false;
    char name[256];
    if (gethostname(name, sizeof name) != 0)
        return false;
    name[sizeof name - 1] = '\0';
    uint32 length = 0;
    for (const char* c = name; *c != '\0' && length + 1 < size; ++c)
        out[length++] = *c;
    out[length] = '\0';
    return length > 0;
}
