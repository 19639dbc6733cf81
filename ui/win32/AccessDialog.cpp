#include "ui/win32/AccessDialog.h"

#include <cwchar>

#include "auth/win32/PasswordDialog.h"
#include "platform/BoundedFormat.h"
#include "platform/MillisecondClock.h"
#include "ui/win32/Resource.h"

namespace {

const UINT_PTR TickTimer = 1;
const UINT TickMs = 250;

// The user-data slot holds the object as a 32-bit value: the device is x86.
typedef char PointerFitsSlot[sizeof(LONG) == sizeof(AccessDialog*) ? 1 : -1];

}  // namespace

AccessDialog::AccessDialog(AccessQuestions* questions, const AccessQuestions::Question& question)
    : questions(questions), question(question)
{
}

void AccessDialog::Ask(HINSTANCE instance, HWND parent, AccessQuestions* questions,
                       const AccessQuestions::Question& question)
{
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(IDD_ACCESS), RT_DIALOG);
    HGLOBAL loaded = resource != 0 ? LoadResource(instance, resource) : 0;
    const DLGTEMPLATE* form = loaded != 0 ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : 0;
    if (form == 0) {
        // Without the dialog nobody can say yes.
        questions->AnswerQuestion(question.id, false);
        return;
    }
    AccessDialog dialog(questions, question);
    DialogBoxIndirectParamW(instance, form, parent, StaticDialogProc,
                            reinterpret_cast<LPARAM>(&dialog));
}

INT_PTR CALLBACK AccessDialog::StaticDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongW(dialog, GWL_USERDATA, static_cast<LONG>(lParam));
    }
    AccessDialog* self = reinterpret_cast<AccessDialog*>(GetWindowLongW(dialog, GWL_USERDATA));
    if (self == 0) {
        return FALSE;
    }
    if (message == WM_DESTROY) {
        KillTimer(dialog, TickTimer);
        SetWindowLongW(dialog, GWL_USERDATA, 0);
        return FALSE;
    }
    return self->DialogProc(dialog, message, wParam);
}

INT_PTR AccessDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG:
        Initialise(dialog);
        return TRUE;
    case WM_TIMER:
        Tick(dialog);
        return TRUE;
    case WM_CLOSE:
        Answer(dialog, false);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_ACCESS_ACCEPT) {
            Answer(dialog, true);
        } else if (LOWORD(wParam) == IDC_ACCESS_REJECT || LOWORD(wParam) == IDCANCEL) {
            Answer(dialog, false);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void AccessDialog::Initialise(HWND dialog)
{
    // The address is dotted ASCII.
    wchar_t address[AccessQuestions::AddressSize];
    for (uint32 i = 0; i < AccessQuestions::AddressSize; ++i) {
        address[i] = static_cast<wchar_t>(static_cast<unsigned char>(question.address[i]));
    }
    address[AccessQuestions::AddressSize - 1] = L'\0';
    wchar_t text[64];
    FormatBoundedWide(text, 64, L"Allow remote access from %ls?", address);
    SetDlgItemTextW(dialog, IDC_ACCESS_QUESTION, text);
    CentreDialog(dialog);
    // In front of everything, whatever application the local user is in.
    SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(dialog);
    SetTimer(dialog, TickTimer, TickMs, 0);
    Tick(dialog);
}

void AccessDialog::Tick(HWND dialog)
{
    if (questions->AnswerTo(question.id) != AccessQuestions::Unanswered) {
        EndDialog(dialog, IDCANCEL);
        return;
    }
    const uint32 elapsed = MillisecondClock::Now() - question.askedMs;
    const uint32 limit = AccessQuestions::AnswerLimitMs;
    if (elapsed >= limit) {
        Answer(dialog, false);
        return;
    }
    wchar_t text[32];
    FormatBoundedWide(text, 32, L"Rejected in %u s", (limit - elapsed + 999) / 1000);
    SetDlgItemTextW(dialog, IDC_ACCESS_COUNTDOWN, text);
}

void AccessDialog::Answer(HWND dialog, bool accept)
{
    questions->AnswerQuestion(question.id, accept);
    EndDialog(dialog, accept ? IDOK : IDCANCEL);
}
