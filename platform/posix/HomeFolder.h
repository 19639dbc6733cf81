#ifndef VTS_PLATFORM_POSIX_HOMEFOLDER_H
#define VTS_PLATFORM_POSIX_HOMEFOLDER_H

#include <stddef.h>

// The host's folder for the password store and the control socket: VTS_HOME, else
// $XDG_STATE_HOME/vts (only an absolute XDG_STATE_HOME counts), else ~/.local/state/vts.
// False, with errno set, when none can be named or the name does not fit.
bool HostHomeFolder(char* folder, size_t size);

// What makes a folder of ours unfit to keep the password and the control socket in.
enum HostFolderState {
    HostFolderFit,          // ours and writable by us alone (or not there yet)
    HostFolderNotAFolder,   // something else stands at the path
    HostFolderForeignOwner, // owned by another user
    HostFolderShared,       // writable by the group or by others
    HostFolderUnknown       // cannot be examined
};

// Examines an existing path; a missing one is fit (it will be made with mode 0700).
HostFolderState CheckHostFolder(const char* path);

// The home folder and every folder beneath it (the store's keys), as far as they exist.
// On anything but HostFolderFit, offending receives the path at fault.
HostFolderState CheckHostHome(char* offending, size_t size);

// A one-line reason for a state other than HostFolderFit.
const char* DescribeHostFolderState(HostFolderState state);

// For the programs' start: CheckHostHome, and when the home is unfit a message naming program
// and the folder at fault on the standard error. True when the home is fit.
bool HostHomeFitOrComplain(const char* program);

#endif
