// vtsctl on the device: delivers one steering command to the running vtswce as the window
// messages its control window takes; the status dialog's commands act on the real dialog.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cstring>
#include <new>

#include "platform/BoundedFormat.h"
#include "platform/win32/Target.h"
#include "ui/ControlMessages.h"
#include "ui/win32/Resource.h"
#include "ui/win32/WindowIdentity.h"
#include "vtsctl/SteeringCommand.h"
#include "vtsctl/TlsCertificateCommand.h"
#include "vtsctl/win32/ClientConnectedWatch.h"
#include "vtsctl/win32/StatusDialogDriver.h"
#include "vtsctl/win32/TextOutput.h"

namespace {

class TextOutputWriter : public TextWriter {
public:
    virtual bool Write(const char* text, bool error)
    {
        WriteText(error ? StandardError : StandardOutput, text);
        return true;
    }
};

enum { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

const int TextSize = 256;

int Fail(const char* what)
{
    WriteText(StandardError, "vtsctl: ");
    WriteText(StandardError, what);
    WriteText(StandardError, "\n");
    return ExitFailed;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

// The arguments in the ANSI code page, in one block the caller deletes; null on failure.
char** NarrowArguments(int argc, wchar_t** argv)
{
    char** narrow = new (std::nothrow) char*[argc + 1];
    if (narrow == 0)
        return 0;
    for (int i = 0; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_ACP, 0, argv[i], -1, 0, 0, 0, 0);
        narrow[i] = size > 0 ? new (std::nothrow) char[size] : 0;
        if (narrow[i] == 0 ||
            WideCharToMultiByte(CP_ACP, 0, argv[i], -1, narrow[i], size, 0, 0) == 0) {
            for (int j = 0; j <= i; ++j)
                delete[] narrow[j];
            delete[] narrow;
            return 0;
        }
    }
    narrow[argc] = 0;
    return narrow;
}

void FreeArguments(char** narrow)
{
    for (char** p = narrow; *p != 0; ++p)
        delete[] *p;
    delete[] narrow;
}

int Deliver(HWND window, const SteeringCommand& command)
{
    if (command.kind == SteerCopyData) {
        COPYDATASTRUCT copy;
        copy.dwData = static_cast<ULONG_PTR>(command.lParam);
        copy.cbData = command.dataSize;
        copy.lpData = const_cast<uint8*>(command.data);
        // Sent: it returns once the server has taken the rectangle.
        SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
        return ExitDone;
    }
    if (!PostMessageW(window, command.message, command.wParam, command.lParam))
        return Fail("the message could not be posted to the server's window");
    return ExitDone;
}

int ShowStatus(HWND window)
{
    StatusDialogDriver driver(window);
    if (!driver.Open())
        return Fail("the status dialog did not open");
    wchar_t version[TextSize];
    wchar_t address[TextSize];
    bool ignoreInput = false;
    bool ignoreKeyboard = false;
    if (!driver.ReadText(IDC_VERSION_TEXT, version, TextSize) ||
        !driver.ReadText(IDC_CLIENT_TEXT, address, TextSize) ||
        !driver.ReadCheck(IDC_DISABLE_INPUT, &ignoreInput) ||
        !driver.ReadCheck(IDC_DISABLE_KEYBOARD, &ignoreKeyboard))
        return Fail("the status dialog could not be read");
    WriteText(StandardOutput, "Version: ");
    WriteWideText(StandardOutput, version);
    WriteText(StandardOutput, "\nClient: ");
    WriteWideText(StandardOutput, address);
    char switches[TextSize];
    FormatBounded(switches, TextSize, "\nDisable Input: %s\nDisable Kbd.: %s\n", OnOff(ignoreInput),
                  OnOff(ignoreKeyboard));
    WriteText(StandardOutput, switches);
    // The dialog shows the fingerprint in lines, or "off" without TLS.
    wchar_t fingerprint[TextSize];
    if (driver.ReadText(IDC_TLS_TEXT, fingerprint, TextSize) && fingerprint[0] != L'\0' &&
        std::wcscmp(fingerprint, L"off") != 0) {
        uint32 n = 0;
        for (uint32 i = 0; fingerprint[i] != L'\0'; ++i) {
            if (fingerprint[i] != L'\r')
                fingerprint[n++] = fingerprint[i] == L'\n' ? L':' : fingerprint[i];
        }
        fingerprint[n] = L'\0';
        WriteText(StandardOutput, "TLS Certificate: ");
        WriteWideText(StandardOutput, fingerprint);
        WriteText(StandardOutput, "\n");
    }
    return ExitDone;
}

int DialogCommand(HWND window, const SteeringCommand& command)
{
    StatusDialogDriver driver(window);
    if (!driver.Open())
        return Fail("the status dialog did not open");
    int control = static_cast<int>(command.wParam);
    switch (control) {
    case StatusDisableInput:
    case StatusDisableKeyboard:
        if (!driver.SetCheck(control, command.lParam != 0))
            return Fail("the check box did not change");
        return ExitDone;
    default:
        if (!driver.ClickAndWaitForClose(control))
            return Fail("the status dialog did not take the command");
        return ExitDone;
    }
}

// One line of standard input without its line end; false when the input ended first.
bool ReadLine(const char* prompt, wchar_t* text)
{
    WriteText(StandardError, prompt);
    char line[TextSize];
    if (std::fgets(line, sizeof line, stdin) == 0)
        return false;
    // The rest of a line longer than the buffer is dropped, not read as the next line: only a
    // password's first characters count anyway.
    char rest[TextSize];
    bool whole = std::strchr(line, '\n') != 0;
    while (!whole && std::fgets(rest, sizeof rest, stdin) != 0)
        whole = std::strchr(rest, '\n') != 0;
    std::memset(rest, 0, sizeof rest);
    line[std::strcspn(line, "\r\n")] = '\0';
    if (MultiByteToWideChar(CP_ACP, 0, line, -1, text, TextSize) == 0)
        text[0] = L'\0';
    std::memset(line, 0, sizeof line);
    return true;
}

// A typed password is not shown where the console can hide it.
class HiddenInput {
public:
    HiddenInput() : input(0), mode(0), changed(false)
    {
#if VTS_WIN32_DESKTOP
        input = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(input, &mode))
            changed = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
#endif
    }
    ~HiddenInput()
    {
#if VTS_WIN32_DESKTOP
        if (changed) {
            SetConsoleMode(input, mode);
            std::fputs("\n", stderr);
        }
#endif
    }

private:
    HANDLE input;
    DWORD mode;
    bool changed;
};

int ChangePassword(HWND window, bool viewOnly)
{
    if (!HasStandardStream(StandardInput))
        return Fail("no standard input to read the password from: nothing was stored");
    wchar_t first[TextSize];
    wchar_t second[TextSize];
    {
        HiddenInput hidden;
        if (!ReadLine(viewOnly ? "Enter View-only Password: " : "Enter Server Password: ", first) ||
            !ReadLine("Retype the password: ", second))
            return Fail("the input ended: nothing was stored");
    }
    StatusDialogDriver driver(window);
    if (!driver.Open())
        return Fail("the status dialog did not open");
    wchar_t box[TextSize];
    StatusDialogDriver::PasswordOutcome outcome =
        driver.ChangePassword(first, second, box, TextSize, viewOnly);
    std::memset(first, 0, sizeof first);
    std::memset(second, 0, sizeof second);
    if (box[0] != L'\0') {
        WriteText(StandardError, "vtsctl: ");
        WriteWideText(StandardError, box);
        WriteText(StandardError, "\n");
    }
    switch (outcome) {
    case StatusDialogDriver::PasswordStored:
    case StatusDialogDriver::PasswordDisabled:
        return ExitDone;
    case StatusDialogDriver::PasswordsDiffer:
        return Fail("the password was refused: nothing was stored");
    case StatusDialogDriver::PasswordStoreFailed:
        return ExitFailed;
    default:
        return Fail("the password dialog did not take the password");
    }
}

int Run(const SteeringCommand& command)
{
    HWND window = FindWindowW(ControlWindowClassName, ControlWindowName);
    if (!IsWindow(window))
        return Fail("no vtswce is running (no window of class VTS named VT Server)");
    switch (command.kind) {
    case SteerStatus:
        return ShowStatus(window);
    case SteerDialog:
        return DialogCommand(window, command);
    case SteerPassword:
        return ChangePassword(window, false);
    case SteerViewPassword:
        return ChangePassword(window, true);
    case SteerAccess:
        if (!PostMessageW(window, ControlMessageAnswerAccess, command.wParam, 0))
            return Fail("the message could not be posted to the server's window");
        return ExitDone;
    case SteerWatch: {
        if (!HasStandardStream(StandardOutput))
            return Fail("no standard output to print the broadcasts to");
        ClientConnectedWatch watch(window);
        return watch.Run() ? ExitDone : Fail("cannot watch the broadcasts");
    }
    default:
        return Deliver(window, command);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    char** arguments = NarrowArguments(argc, argv);
    if (arguments == 0) {
        Fail("the arguments cannot be read");
        ShowCollectedText();
        return ExitFailed;
    }
    SteeringCommand command;
    const char* error = 0;
    int result = ExitDone;
    if (!ParseSteeringCommand(argc - 1, arguments + 1, &command, &error)) {
        WriteText(StandardError, "vtsctl: ");
        WriteText(StandardError, error);
        WriteText(StandardError, "\n");
        WriteText(StandardError, SteeringUsage());
        result = ExitUsage;
    } else if (command.kind == SteerHelp) {
        WriteText(StandardOutput, SteeringUsage());
    } else if (command.kind == SteerTlsCertificate) {
        // From the store: no server needs to run.
        TextOutputWriter writer;
        result = PrintTlsCertificate(&writer);
    } else {
        result = Run(command);
    }
    FreeArguments(arguments);
    ShowCollectedText();
    return result;
}
