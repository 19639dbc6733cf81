#ifndef VTS_AUTH_WIN32_PASSWORDDIALOGIDS_H
#define VTS_AUTH_WIN32_PASSWORDDIALOGIDS_H

// The password dialog's resource and control identifiers, shared with the .rc file.
#define IDD_PASSWORD 109

#define IDC_CLOSE_COMMAND 1007
#define IDC_PASSWORD_1 1011
#define IDC_PASSWORD_2 1012
#define IDC_PASSWORD_OK 1014
#define IDC_PASSWORD_CLEAR 1015
#define IDC_PASSWORD_VIEW_ONLY 1016

#endif
