#ifndef VTS_UI_WIN32_ACCESSDIALOG_H
#define VTS_UI_WIN32_ACCESSDIALOG_H

#include <windows.h>

#include "auth/AccessQuestions.h"

// The question "Allow remote access from ADDRESS?" (resource 110) in front of every other
// window, with Accept, Reject and the seconds left until silence rejects. The viewer's
// handshake waits for the answer on the thread of the pending connections, which this never
// blocks: the answer goes into the questions' table. The dialog ends once the question has an
// answer from anywhere (vtsctl included) or has been withdrawn. User-interface thread only.
class AccessDialog {
public:
    // Runs the dialog modally for question over parent; returns when it has ended.
    static void Ask(HINSTANCE instance, HWND parent, AccessQuestions* questions,
                    const AccessQuestions::Question& question);

private:
    AccessDialog(AccessQuestions* questions, const AccessQuestions::Question& question);
    AccessDialog(const AccessDialog&);
    AccessDialog& operator=(const AccessDialog&);

    static INT_PTR CALLBACK StaticDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam);
    INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam);
    void Initialise(HWND dialog);
    // Shows the seconds left; ends the dialog when the question is settled or time is up.
    void Tick(HWND dialog);
    void Answer(HWND dialog, bool accept);

    AccessQuestions* questions;
    AccessQuestions::Question question;
};

#endif
