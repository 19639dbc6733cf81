#ifndef VTS_APP_WIN32_INSTALLER_H
#define VTS_APP_WIN32_INSTALLER_H

// The -I option: copies the program to "\Windows\" under its own file name, replacing what is
// there, and starts the copy through the shell with the command line cut before the install
// switch ("-I", or "/I" when there is no "-I"). On a failed copy "error copy <destination>"
// goes to the standard output and nothing is started. The copy does the single-instance test
// itself; this instance neither tests nor waits. Main thread, before any other thread exists.
void InstallAndStart(const wchar_t* commandLine);

#endif
