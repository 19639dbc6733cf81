#include "platform/Settings.h"

#include <stdlib.h>
#include <string.h>

bool GetSetting(const char* name, char* out, int32 size)
{
    const char* value = getenv(name);
    if (value == 0 || size <= 0) {
        return false;
    }
    size_t length = strlen(value);
    if (length >= static_cast<size_t>(size)) {
        return false;
    }
    memcpy(out, value, length + 1);
    return true;
}
