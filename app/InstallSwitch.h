#ifndef VTS_APP_INSTALLSWITCH_H
#define VTS_APP_INSTALLSWITCH_H

// Ends commandLine at the first "-I", or, only when there is none, at the first "/I": what
// the installed copy is started with. The text before it stays as it was, trailing blanks
// included.
void CutAtInstallSwitch(wchar_t* commandLine);

#endif
