// The device entry function: the only place that knows both the options and the platform.
#include <windows.h>
#include <objbase.h>

#include "app/CommandLine.h"
#include "server/ServerOptions.h"
#include "app/Usage.h"
#include "app/win32/Installer.h"
#include "ui/win32/RunningInstance.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/win32/Target.h"
#include "platform/MillisecondClock.h"
#include "server/RunServer.h"
#include "ui/WindowFrontEnd.h"
#include "server/Server.h"
#include "ui/win32/ControlWindow.h"

namespace {

// The first start-up object: Winsock, before the command line is read.
class WinsockStartup {
public:
    WinsockStartup() : keepRunning(false)
    {
        if (!SocketLibraryStart()) {
            MessageBoxW(0, L"Socket init error", L"vtswce", 0);
            // Nothing is set up yet that an orderly exit would have to end.
            ExitProcess(static_cast<UINT>(-1));
        }
    }
    ~WinsockStartup()
    {
        if (!keepRunning)
            SocketLibraryStop();
    }
    // Connection threads outlived the shutdown and may still use their sockets.
    void KeepRunning() { keepRunning = true; }

private:
    bool keepRunning;
};

// In this order: the clock is made after Winsock and released before it.
WinsockStartup winsockStartup;
MillisecondClock millisecondClock;

// Everything after the options: the server, the control window, the loop and the teardown.
void Run(HINSTANCE instance, ServerOptions* options)
{
    // The password store's component is created from this thread.
    CoInitializeEx(0, COINIT_MULTITHREADED);
    bool connectionsEnded;
    {
        WindowFrontEnd<ControlWindow, HINSTANCE> frontEnd(instance, options);
        connectionsEnded = RunServer(options, &frontEnd);
    }
    CoUninitialize();
    // Threads that outlived the wait may still read the clock and use their sockets while
    // the process exits: mmtimer.dll stays loaded and Winsock is not cleaned up under them.
    if (!connectionsEnded) {
        millisecondClock.KeepLibraryLoaded();
        winsockStartup.KeepRunning();
    }
}

}  // namespace

// The device's GUI entry point is WinMain with a wide command line; the desktop calls that one
// wWinMain.
#if VTS_WIN32_DESKTOP
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
#else
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int)
#endif
{
    ServerOptions options;
    switch (ParseCommandLine(commandLine, &options)) {
    case CommandLineInstall:
        InstallAndStart(commandLine);
        break;
    case CommandLineUsage:
        ShowUsage();
        break;
    case CommandLineRun:
        if (!IsAnotherInstanceRunning())
            Run(instance, &options);
        break;
    }
    return 0;
}
