#include "app/win32/Installer.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <new>

#include "app/InstallSwitch.h"

namespace {

const DWORD PathSize = 260;
const wchar_t InstallFolder[] = L"\\Windows\\";

typedef char ShellRecordIs60Bytes[sizeof(SHELLEXECUTEINFO) == 60 ? 1 : -1];

void ReportFailedCopy(const wchar_t* destination)
{
    int size = WideCharToMultiByte(CP_ACP, 0, destination, -1, 0, 0, 0, 0);
    char* narrow = size > 0 ? new (std::nothrow) char[size] : 0;
    if (narrow == 0 || WideCharToMultiByte(CP_ACP, 0, destination, -1, narrow, size, 0, 0) == 0) {
        std::printf("error copy\n");
    } else {
        std::printf("error copy %s\n", narrow);
    }
    std::fflush(stdout);
    delete[] narrow;
}

// The generic name: with UNICODE it is the wide-character function on the desktop, and the
// device's shell has only that form under this name.
void StartCopy(const wchar_t* program, const wchar_t* parameters)
{
    SHELLEXECUTEINFO info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.lpVerb = L"open";
    info.lpFile = program;
    info.lpParameters = parameters;
    info.nShow = SW_SHOWNORMAL;
    // Not examined: a copy that does not start is not noticed.
    ShellExecuteEx(&info);
}

}  // namespace

void InstallAndStart(const wchar_t* commandLine)
{
    wchar_t module[PathSize];
    DWORD length = GetModuleFileNameW(0, module, PathSize);
    // A path that filled the buffer may be cut (and unterminated on older systems).
    if (length == 0 || length >= PathSize)
        return;
    module[length] = L'\0';
    const wchar_t* slash = std::wcsrchr(module, L'\\');
    if (slash == 0)
        return;

    // Sized to fit, like the parameters below: neither is ever cut.
    size_t destinationSize = std::wcslen(InstallFolder) + std::wcslen(slash + 1) + 1;
    wchar_t* destination = new (std::nothrow) wchar_t[destinationSize];
    if (destination == 0)
        return;
    std::wcscpy(destination, InstallFolder);
    std::wcscat(destination, slash + 1);
    if (!CopyFileW(module, destination, FALSE)) {
        ReportFailedCopy(destination);
        delete[] destination;
        return;
    }

    // The whole command line, however long: only the part before the switch is passed on.
    size_t size = std::wcslen(commandLine) + 1;
    wchar_t* parameters = new (std::nothrow) wchar_t[size];
    if (parameters == 0) {
        delete[] destination;
        return;
    }
    std::wmemcpy(parameters, commandLine, size);
    CutAtInstallSwitch(parameters);
    StartCopy(destination, parameters);
    delete[] parameters;
    delete[] destination;
}
