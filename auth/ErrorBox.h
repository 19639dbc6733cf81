#ifndef VTS_AUTH_ERRORBOX_H
#define VTS_AUTH_ERRORBOX_H

#include "platform/Types.h"

// The program's common error box: the module path as caption and "<message> - 0x<code>" as
// text, where code is the platform's last error at the call. Every user-visible message but
// the usage box and the socket start-up failure goes through it. User-interface thread.
void ShowErrorBox(const wchar_t* message);

// The box's text for message and code, cut to size characters (NUL included).
void FormatErrorText(const wchar_t* message, uint32 code, wchar_t* text, uint32 size);

#endif
