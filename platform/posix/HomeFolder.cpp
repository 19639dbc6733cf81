#include "platform/posix/HomeFolder.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>

#include "platform/Settings.h"

bool HostHomeFolder(char* folder, size_t size)
{
    char value[PATH_MAX];
    int written;
    if (GetSetting("VTS_HOME", value, sizeof value) && value[0] != '\0')
        written = snprintf(folder, size, "%s", value);
    else if (GetSetting("XDG_STATE_HOME", value, sizeof value) && value[0] == '/')
        written = snprintf(folder, size, "%s/vts", value);
    else if (GetSetting("HOME", value, sizeof value) && value[0] != '\0')
        written = snprintf(folder, size, "%s/.local/state/vts", value);
    else {
        errno = ENOENT;
        return false;
    }
    if (written <= 0 || static_cast<size_t>(written) >= size) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}
