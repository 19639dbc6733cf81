// The host entry function: the only place that knows both the options and the platform.
#include <stdio.h>
#include <stdlib.h>

#include "app/CommandLine.h"
#include "server/ServerOptions.h"
#include "app/Usage.h"
#include "app/posix/CommandLineText.h"
#include "app/posix/Installer.h"
#include "ui/posix/RunningInstance.h"
#include "platform/MessageBox.h"
#include "platform/Socket.h"
#include "platform/posix/HomeFolder.h"
#include "platform/MillisecondClock.h"
#include "server/RunServer.h"
#include "ui/WindowFrontEnd.h"
#include "server/Server.h"
#include "ui/posix/ControlWindow.h"

namespace {

// The first start-up object: the socket library, before the command line is read.
class SocketLibraryStartup {
public:
    SocketLibraryStartup() : keepRunning(false)
    {
        if (!SocketLibraryStart()) {
            ShowMessageBox(L"vtswce", L"Socket init error", MessageBoxError);
            exit(-1);
        }
    }
    ~SocketLibraryStartup()
    {
        if (!keepRunning)
            SocketLibraryStop();
    }
    // Connection threads outlived the shutdown and may still use their sockets.
    void KeepRunning() { keepRunning = true; }

private:
    bool keepRunning;
};

// In this order: the clock is made after the socket library and released before it.
SocketLibraryStartup socketLibrary;
MillisecondClock millisecondClock;

// Everything after the options: the server, the control window, the loop and the teardown.
void Run(ServerOptions* options)
{
    // Before the server makes its thread, which inherits the blocked mask.
    ControlWindow::PrepareCloseSignals();
    WindowFrontEnd<ControlWindow, ModuleHandle> frontEnd(0, options);
    const bool connectionsEnded = RunServer(options, &frontEnd);
    // Threads that outlived the wait may still read the clock and use their sockets while
    // the process exits: nothing they use is released under them.
    if (!connectionsEnded) {
        millisecondClock.KeepLibraryLoaded();
        socketLibrary.KeepRunning();
    }
}

// The single-instance test, after the home folder that holds the store and the control channel
// is known to be the user's own. 1 when the program cannot run safely, else 0.
int RunUnlessRunning(ServerOptions* options)
{
    if (!HostHomeFitOrComplain("vtswce"))
        return 1;
    uint32 foreignUser = 0;
    switch (FindRunningInstance(&foreignUser)) {
    case OwnInstance:
        return 0;
    case ForeignInstance:
        fprintf(stderr, "vtswce: the control socket in VTS_HOME is served by another user (uid %u), "
                "not by an instance of yours: refusing to start\n", foreignUser);
        return 1;
    case NoInstance:
        break;
    }
    Run(options);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    wchar_t* commandLine = JoinArguments(argc - 1, argv + 1);
    if (commandLine == 0)
        return 0;
    ServerOptions options;
    int exitCode = 0;
    switch (ParseCommandLine(commandLine, &options)) {
    case CommandLineInstall:
        InstallAndStart(commandLine);
        break;
    case CommandLineUsage:
        ShowUsage();
        break;
    case CommandLineRun:
        exitCode = RunUnlessRunning(&options);
        break;
    }
    delete[] commandLine;
    return exitCode;
}
