#ifndef VTS_VTSCTL_STEERINGCOMMAND_H
#define VTS_VTSCTL_STEERINGCOMMAND_H

#include "platform/Types.h"
#include "ui/ControlMessages.h"

// One vtsctl command line, turned into what is sent to the running server. The platform's
// main delivers it: as window messages on the device, over the control channel on the host.
enum SteeringKind {
    SteerHelp,       // print the usage
    SteerMessage,    // a control-window message with wParam and lParam
    SteerCopyData,   // WM_COPYDATA: lParam is dwData, data the copied block
    SteerStatus,     // show what the status dialog shows
    SteerDialog,     // a status dialog command: wParam the control, lParam the check state
    SteerWatch,      // print every connected-state broadcast
    SteerPassword,   // the password dialog
    SteerViewPassword, // the same for the view-only password
    SteerAccess,     // answer the oldest question about a viewer: wParam 1 accept, 0 reject
    SteerTlsCertificate  // print the TLS certificate as PEM
};

struct SteeringCommand {
    SteeringKind kind;
    uint32 message;
    uint32 wParam;
    int32 lParam;
    uint8 data[CallViewerTextMax];
    uint32 dataSize;
};

// argv without the program's name. False on a usage error, with a one-line reason in *error.
bool ParseSteeringCommand(int argc, const char* const* argv, SteeringCommand* command,
                          const char** error);

// The usage text, lines ending in a line feed.
const char* SteeringUsage();

#endif
