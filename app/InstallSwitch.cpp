#include "app/InstallSwitch.h"

#include <cwchar>

void CutAtInstallSwitch(wchar_t* commandLine)
{
    wchar_t* cut = std::wcsstr(commandLine, L"-I");
    if (cut == 0)
        cut = std::wcsstr(commandLine, L"/I");
    if (cut != 0)
        *cut = L'\0';
}
