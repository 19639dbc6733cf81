#ifndef VTS_PLATFORM_POSIX_HOMEFOLDER_H
#define VTS_PLATFORM_POSIX_HOMEFOLDER_H

#include <stddef.h>

// The host's folder for the password store and the control socket: VTS_HOME, else
// $XDG_STATE_HOME/vts (only an absolute XDG_STATE_HOME counts), else ~/.local/state/vts.
// False, with errno set, when none can be named or the name does not fit.
bool HostHomeFolder(char* folder, size_t size);

#endif
