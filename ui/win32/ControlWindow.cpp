#include "ui/win32/ControlWindow.h"

#include "auth/AccessQuestions.h"
#include "server/Server.h"
#include "ui/ControlMessages.h"
#include "ui/win32/AccessDialog.h"
#include "ui/win32/StatusDialog.h"
#include "ui/win32/TrayIcon.h"
#include "ui/win32/WindowIdentity.h"

namespace {

// The user-data slot holds the object as a 32-bit value: the device is x86.
typedef char PointerFitsSlot[sizeof(LONG) == sizeof(ControlWindow*) ? 1 : -1];

const DWORD NoActivate = 0x08000000;  // WS_EX_NOACTIVATE: the window never becomes active

// How often the window looks for a question to the local user (-q).
const UINT_PTR QuestionTimer = 1;
const UINT QuestionPollMs = 200;

}  // namespace

ControlWindow::ControlWindow(HINSTANCE instance, Server* server, ServerOptions* options)
    : instance(instance), window(0), trayIconAdded(false), askingUser(false), server(server),
      options(options)
{
}

bool ControlWindow::Create()
{
    WNDCLASSW windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = StaticWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = 0;
    windowClass.hCursor = 0;
    windowClass.hbrBackground = 0;
    windowClass.lpszMenuName = 0;
    windowClass.lpszClassName = ControlWindowClassName;
    if (RegisterClassW(&windowClass) == 0)
        return false;

    window = CreateWindowExW(NoActivate, ControlWindowClassName, ControlWindowName, 0, 0, 0, 0, 0,
                             0, 0, instance, this);
    if (!IsWindow(window))
        return false;
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG>(this));
    ShowWindow(window, SW_SHOW);
    ShowWindow(window, SW_HIDE);
    UpdateTrayIcon(true);
    if (server->Questions() != 0)
        SetTimer(window, QuestionTimer, QuestionPollMs, 0);
    return true;
}

void ControlWindow::RunMessageLoop()
{
    MSG message;
    for (;;) {
        // A destroyed window ends retrieval with 0, or with -1 where the platform reports the
        // handle as invalid.
        BOOL result = GetMessageW(&message, window, 0, 0);
        if (result == 0 || result == -1)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void ControlWindow::Destroy()
{
    if (window != 0 && IsWindow(window))
        DestroyWindow(window);
    // The handle is still what the icon was added under.
    UpdateTrayIcon(false);
    UnregisterClassW(ControlWindowClassName, instance);
}

void ControlWindow::UpdateTrayIcon(bool show)
{
    if (!show) {
        TrayIcon::Remove(window);
        return;
    }
    TrayIcon::Show(window, instance, trayIconAdded);
    trayIconAdded = true;
}

LRESULT CALLBACK ControlWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam)
{
    ControlWindow* self = reinterpret_cast<ControlWindow*>(GetWindowLongW(window, GWL_USERDATA));
    if (self == 0) {
        if (message == WM_CREATE)
            return 0;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->WindowProc(window, message, wParam, lParam);
}

LRESULT ControlWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
    case WM_PAINT:
        return 0;
    case ControlMessageCopyData: {
        const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        ChangedRect rect;
        ViewerAddress viewer;
        if (copy == 0)
            return 0;
        if (ReadChangedRect(static_cast<uint32>(copy->dwData), static_cast<const uint8*>(copy->lpData),
                            copy->cbData, &rect))
            server->AddChangedRect(rect.left, rect.top, rect.right, rect.bottom);
        else if (ReadCallViewer(static_cast<uint32>(copy->dwData),
                                static_cast<const uint8*>(copy->lpData), copy->cbData, &viewer))
            server->CallViewer(viewer, false);
        return 0;
    }
    case ControlMessagePaletteChanged:
        server->MarkColourMapChanged();
        return 0;
    case ControlMessageNothing:
        return 0;
    case ControlMessageAnnounce:
        server->AnnounceClientState();
        return 0;
    case ControlMessageStopClients:
        server->StopAllClients();
        return 0;
    case ControlMessageFullScreenPolling:
        server->UseFullScreenPolling();
        return 0;
    case ControlMessageReportedChanges:
        server->UseReportedChanges();
        return 0;
    case ControlMessageSetInput:
        server->SetIgnoreInput(wParam == 0);
        return 0;
    case WM_TIMER:
        AskUser();
        return 0;
    case ControlMessageResize:
        // The device's resolution is its display settings' to change: the display's size is
        // looked at again, and viewers follow whatever it is.
        server->ScreenSizeMayHaveChanged();
        return 0;
    case ControlMessageDisplayChange:
    case ControlMessageSettingChange:
        server->ScreenSizeMayHaveChanged();
        return DefWindowProcW(window, message, wParam, lParam);
    case ControlMessageAnswerAccess:
        if (server->Questions() != 0)
            server->Questions()->AnswerOldest(wParam != 0);
        return 0;
    case ControlMessageTray:
        // Returns only when the dialog has closed; its modal loop goes on serving this window.
        if (lParam == TrayLeftButtonDown)
            StatusDialog::Open(this);
        return 0;
    default:
        // WM_CLOSE included: the default destroys the window, which ends the loop.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void ControlWindow::AskUser()
{
    AccessQuestions* questions = server->Questions();
    AccessQuestions::Question question;
    // One dialog at a time; the next question comes once it has ended.
    if (askingUser || questions == 0 || !questions->Oldest(&question))
        return;
    askingUser = true;
    AccessDialog::Ask(instance, window, questions, question);
    askingUser = false;
}

AddressText ControlWindow::ClientAddress()
{
    return server->FirstClientAddress();
}
