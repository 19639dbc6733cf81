#ifndef VTS_PLATFORM_MESSAGEBOX_H
#define VTS_PLATFORM_MESSAGEBOX_H

// The program's message boxes, each with only an OK button, returning when it is dismissed.
// On the host, where there is no desktop, the text goes to a standard stream instead.
// User-interface thread.
enum MessageBoxKind {
    MessageBoxInformation, // no owner, information icon, top-most (the usage box); host: stdout
    MessageBoxError        // owned by the window active at that moment, no icon; host: stderr
};

void ShowMessageBox(const wchar_t* caption, const wchar_t* text, MessageBoxKind kind);

#endif
