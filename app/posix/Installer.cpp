#include "app/posix/Installer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

#include <new>

#include "app/InstallSwitch.h"
#include "app/posix/CommandLineText.h"
#include "platform/Settings.h"

namespace {

const char DefaultInstallFolder[] = "/usr/local/bin";

bool WriteAll(int file, const char* data, ssize_t length)
{
    while (length > 0) {
        ssize_t n = write(file, data, static_cast<size_t>(length));
        if (n <= 0)
            return false;
        data += n;
        length -= n;
    }
    return true;
}

// Into a temporary file beside the destination, then renamed over it: a running copy of the
// destination keeps its old file, and nobody ever sees half a program.
bool CopyProgram(const char* source, const char* destination)
{
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info;
    char temporary[PATH_MAX + 8];
    int written = snprintf(temporary, sizeof temporary, "%s.XXXXXX", destination);
    int out = -1;
    if (fstat(in, &info) == 0 && written > 0 && static_cast<size_t>(written) < sizeof temporary)
        out = mkstemp(temporary);
    bool copied = out >= 0;
    char block[65536];
    while (copied) {
        ssize_t n = read(in, block, sizeof block);
        if (n == 0)
            break;
        copied = n > 0 && WriteAll(out, block, n);
    }
    close(in);
    if (out < 0)
        return false;
    copied = copied && fchmod(out, info.st_mode & 0777) == 0;
    copied = close(out) == 0 && copied;
    if (copied && rename(temporary, destination) == 0)
        return true;
    unlink(temporary);
    return false;
}

void StartCopy(const char* program, const wchar_t* commandLine)
{
    size_t length = wcslen(commandLine);
    char* text = new (std::nothrow) char[length + 1];
    char** arguments = new (std::nothrow) char*[length + 3];
    if (text != 0 && arguments != 0 && NarrowCommandLine(commandLine, text, length + 1)) {
        arguments[0] = const_cast<char*>(program);
        uint32 count = SplitAtBlanks(text, arguments + 1, static_cast<uint32>(length + 1));
        arguments[count + 1] = 0;
        fflush(0);
        // Not waited for: the installing instance ends at once, as on the device.
        if (fork() == 0) {
            execv(program, arguments);
            _exit(127);
        }
    }
    delete[] arguments;
    delete[] text;
}

}  // namespace

void InstallAndStart(const wchar_t* commandLine)
{
    char module[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", module, sizeof module - 1);
    if (length <= 0)
        return;
    module[length] = '\0';
    const char* slash = strrchr(module, '/');
    if (slash == 0)
        return;

    char folder[PATH_MAX];
    if (!GetSetting("VTS_INSTALL_DIR", folder, sizeof folder) || folder[0] == '\0')
        strcpy(folder, DefaultInstallFolder);
    char destination[PATH_MAX];
    int written = snprintf(destination, sizeof destination, "%s%s", folder, slash);
    if (written <= 0 || static_cast<size_t>(written) >= sizeof destination ||
        !CopyProgram(module, destination)) {
        printf("error copy %s\n", destination);
        fflush(stdout);
        return;
    }

    size_t size = wcslen(commandLine) + 1;
    wchar_t* shortened = new (std::nothrow) wchar_t[size];
    if (shortened == 0)
        return;
    wmemcpy(shortened, commandLine, size);
    CutAtInstallSwitch(shortened);
    StartCopy(destination, shortened);
    delete[] shortened;
}
