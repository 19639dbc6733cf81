#include "platform/posix/HomeFolder.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Settings.h"

namespace {

// The store nests three keys deep; the bounds only keep a strange tree from taking long.
const int MaxDepth = 8;
const int MaxEntries = 4096;

HostFolderState CheckTree(char* path, size_t size, int depth, int* entries)
{
    HostFolderState state = CheckHostFolder(path);
    if (state != HostFolderFit || depth >= MaxDepth)
        return state;
    DIR* folder = opendir(path);
    if (folder == 0)
        return errno == ENOENT ? HostFolderFit : HostFolderUnknown;
    const size_t length = strlen(path);
    for (struct dirent* entry = readdir(folder); entry != 0 && state == HostFolderFit;
         entry = readdir(folder)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        if (++*entries > MaxEntries) {
            state = HostFolderUnknown;
            break;
        }
        int written = snprintf(path + length, size - length, "/%s", entry->d_name);
        if (written <= 0 || static_cast<size_t>(written) >= size - length) {
            state = HostFolderUnknown;
            break;
        }
        // Followed like the store follows it; the depth bound stops a loop of links.
        struct stat info;
        if (stat(path, &info) == 0 && S_ISDIR(info.st_mode))
            state = CheckTree(path, size, depth + 1, entries);
        if (state == HostFolderFit)
            path[length] = '\0';
    }
    closedir(folder);
    return state;
}

} // namespace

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

HostFolderState CheckHostFolder(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0)
        return errno == ENOENT ? HostFolderFit : HostFolderUnknown;
    if (!S_ISDIR(info.st_mode))
        return HostFolderNotAFolder;
    if (info.st_uid != geteuid())
        return HostFolderForeignOwner;
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return HostFolderShared;
    return HostFolderFit;
}

HostFolderState CheckHostHome(char* offending, size_t size)
{
    char path[PATH_MAX];
    if (!HostHomeFolder(path, sizeof path)) {
        snprintf(offending, size, "%s", "");
        return HostFolderUnknown;
    }
    int entries = 0;
    HostFolderState state = CheckTree(path, sizeof path, 0, &entries);
    if (state != HostFolderFit)
        snprintf(offending, size, "%s", path);
    return state;
}

const char* DescribeHostFolderState(HostFolderState state)
{
    switch (state) {
    case HostFolderFit:
        return "fit for use";
    case HostFolderNotAFolder:
        return "not a folder";
    case HostFolderForeignOwner:
        return "owned by another user";
    case HostFolderShared:
        return "writable by group or others";
    default:
        return "cannot be examined";
    }
}

bool HostHomeFitOrComplain(const char* program)
{
    char offending[PATH_MAX];
    const HostFolderState state = CheckHostHome(offending, sizeof offending);
    if (state == HostFolderFit)
        return true;
    char folder[PATH_MAX];
    if (!HostHomeFolder(folder, sizeof folder)) {
        fprintf(stderr, "%s: no home folder: VTS_HOME, XDG_STATE_HOME and HOME are unset, or the "
                "name is too long\n", program);
        return false;
    }
    fprintf(stderr,
            "%s: %s %s%s: refusing to use it. The home folder (VTS_HOME) and the store "
            "folders in it must belong to you and be writable by you alone.\n",
            program, offending, state == HostFolderUnknown ? "" : "is ",
            DescribeHostFolderState(state));
    return false;
}
