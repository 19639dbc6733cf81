#ifndef VTS_APP_POSIX_INSTALLER_H
#define VTS_APP_POSIX_INSTALLER_H

// The -I option on the host: copies the program to VTS_INSTALL_DIR (default /usr/local/bin)
// under its own file name, replacing what is there, and starts the copy with the command line
// cut before the install switch. The copy is started directly, never through a shell; it does
// the single-instance test itself. On a failed copy "error copy <destination>" goes to the
// standard output and nothing is started. Main thread, before any other thread exists.
void InstallAndStart(const wchar_t* commandLine);

#endif
