#ifndef VTS_UI_WIN32_WINDOWIDENTITY_H
#define VTS_UI_WIN32_WINDOWIDENTITY_H

#include "platform/win32/Target.h"

// The names by which other processes find the running program's windows: the control window
// by its class and name, the status dialog by the class the window manager gives dialogs made
// from resources and its caption.

const wchar_t ControlWindowClassName[] = L"VTS";
const wchar_t ControlWindowName[] = L"VT Server";

#if VTS_WIN32_DESKTOP
const wchar_t DialogClassName[] = L"#32770";
#else
const wchar_t DialogClassName[] = L"Dialog";
#endif

const wchar_t StatusDialogTitle[] = L"Vistelo Server";
const wchar_t PasswordDialogTitle[] = L"Enter Server Password";

#endif
