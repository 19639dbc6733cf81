#ifndef VTS_UI_WIN32_RESOURCE_H
#define VTS_UI_WIN32_RESOURCE_H

// Resource and control identifiers shared by the .rc file and the dialogs; the password
// dialog's are its own.
#include "auth/win32/PasswordDialogIds.h"

#define IDI_TRAY_ICON 106
#define IDD_STATUS 108

#define IDC_VERSION_TEXT 1000
#define IDC_VERSION_LABEL 1001
#define IDC_DISABLE_INPUT 1002
#define IDC_DISABLE_KEYBOARD 1003
#define IDC_CLIENT_LABEL 1004
#define IDC_CLIENT_TEXT 1005
#define IDC_DROP_CONNECTION 1006
#define IDC_EXIT 1008
#define IDC_CHANGE_PASSWORD 1010
#define IDC_TLS_LABEL 1011
#define IDC_TLS_TEXT 1012

#define IDD_ACCESS 110
#define IDC_ACCESS_QUESTION 1020
#define IDC_ACCESS_COUNTDOWN 1021
#define IDC_ACCESS_ACCEPT 1022
#define IDC_ACCESS_REJECT 1023

#endif
