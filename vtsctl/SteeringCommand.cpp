#include "vtsctl/SteeringCommand.h"

#include <string.h>

namespace {

enum Arguments { NoArgument, OnOff, FourCoordinates, ViewerText, Size };

struct CommandEntry {
    const char* name;
    SteeringKind kind;
    uint32 message;  // the dialog control for SteerDialog
    int32 lParam;
    Arguments arguments;
};

const CommandEntry Commands[] = {
    { "help", SteerHelp, 0, 0, NoArgument },
    { "rect", SteerCopyData, ControlMessageCopyData, CopyDataChangedRect, FourCoordinates },
    { "connect", SteerCopyData, ControlMessageCopyData, CopyDataCallViewer, ViewerText },
    { "stop-clients", SteerMessage, ControlMessageStopClients, 0, NoArgument },
    { "poll", SteerMessage, ControlMessageFullScreenPolling, 0, NoArgument },
    { "reported", SteerMessage, ControlMessageReportedChanges, 0, NoArgument },
    { "input", SteerMessage, ControlMessageSetInput, 0, OnOff },
    { "announce", SteerMessage, ControlMessageAnnounce, 0, NoArgument },
    { "palette-changed", SteerMessage, ControlMessagePaletteChanged, 0, NoArgument },
    { "resize", SteerMessage, ControlMessageResize, 0, Size },
    { "nop", SteerMessage, ControlMessageNothing, 0, NoArgument },
    { "tray-click", SteerMessage, ControlMessageTray, TrayLeftButtonDown, NoArgument },
    { "close", SteerMessage, ControlMessageClose, 0, NoArgument },
    { "status", SteerStatus, 0, 0, NoArgument },
    { "disable-input", SteerDialog, StatusDisableInput, 0, OnOff },
    { "disable-keyboard", SteerDialog, StatusDisableKeyboard, 0, OnOff },
    { "drop-connection", SteerDialog, StatusDropConnection, 0, NoArgument },
    { "exit", SteerDialog, StatusExit, 0, NoArgument },
    { "password", SteerPassword, 0, 0, NoArgument },
    { "view-password", SteerViewPassword, 0, 0, NoArgument },
    { "accept", SteerAccess, 0, 1, NoArgument },
    { "reject", SteerAccess, 0, 0, NoArgument },
    { "watch", SteerWatch, 0, 0, NoArgument },
    { "tls-cert", SteerTlsCertificate, 0, 0, NoArgument }
};

const char Usage[] =
    "usage: vtsctl COMMAND [ARGUMENTS]\n"
    "steers the running vtswce\n"
    "  rect L T R B            report a changed rectangle (right and bottom inclusive,\n"
    "                          -32768..32767); viewers switch to reported changes\n"
    "  poll                    viewers compare the whole screen again\n"
    "  reported                viewers compare only reported rectangles\n"
    "  input on|off            allow or block input of current and later viewers\n"
    "  connect HOST[:PORT]     call a listening viewer once (port 5500 by default)\n"
    "  stop-clients            end every connection\n"
    "  announce                broadcast the connected state again\n"
    "  palette-changed         send the colour map to palette viewers again\n"
    "  resize W H              host: the screen becomes W x H (1..16384); device: look again\n"
    "  nop                     a message that does nothing\n"
    "  tray-click              the tray icon's click: watchers see the status\n"
    "  close                   end the server (WM_CLOSE)\n"
    "  status                  version, the oldest viewer's address, the two switches,\n"
    "                          the TLS certificate's SHA-256 fingerprint with -tls\n"
    "  tls-cert                print the TLS certificate served with -tls as PEM\n"
    "  disable-input on|off    block viewer input of later connections\n"
    "  disable-keyboard on|off block viewer keys of later connections\n"
    "  drop-connection         end the connection whose address status shows\n"
    "  exit                    end the server (the status dialog's Exit)\n"
    "  password                set the server password; asks twice, empty disables it\n"
    "  view-password           set the view-only password (its viewers only watch); asks\n"
    "                          twice, empty removes it\n"
    "  accept                  allow the viewer of the oldest open question (-q)\n"
    "  reject                  refuse the viewer of the oldest open question (-q)\n"
    "  watch                   print each connected-state broadcast and each question\n"
    "  help                    print this text\n"
    "exit codes: 0 done, 1 no running server or another failure, 2 usage error\n";

const int16 MaxScreenSide = 16384;

// A decimal number with an optional sign, nothing else: parsed here, as the device's C
// runtime has no errno to tell an overflowing strtol.
bool ReadCoordinate(const char* text, int16* value)
{
    const char* digit = text;
    const bool negative = *digit == '-';
    if (*digit == '-' || *digit == '+')
        ++digit;
    if (*digit == '\0')
        return false;
    int32 number = 0;
    for (; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return false;
        number = number * 10 + (*digit - '0');
        if (number > 32768)
            return false;
    }
    if (negative)
        number = -number;
    if (number > 32767)
        return false;
    *value = static_cast<int16>(number);
    return true;
}

}  // namespace

bool ParseSteeringCommand(int argc, const char* const* argv, SteeringCommand* command,
                          const char** error)
{
    *error = 0;
    if (argc < 1) {
        *error = "no command";
        return false;
    }
    const CommandEntry* entry = 0;
    for (uint32 i = 0; i < sizeof Commands / sizeof Commands[0]; ++i) {
        if (strcmp(argv[0], Commands[i].name) == 0)
            entry = &Commands[i];
    }
    if (entry == 0) {
        *error = "unknown command";
        return false;
    }
    command->kind = entry->kind;
    command->message = entry->message;
    command->wParam = 0;
    command->lParam = entry->lParam;
    command->dataSize = 0;
    memset(command->data, 0, sizeof command->data);
    if (entry->kind == SteerDialog) {
        command->message = 0;
        command->wParam = entry->message;
    }
    if (entry->kind == SteerAccess) {
        command->wParam = static_cast<uint32>(entry->lParam);
        command->lParam = 0;
    }

    switch (entry->arguments) {
    case NoArgument:
        if (argc != 1) {
            *error = "this command takes no arguments";
            return false;
        }
        return true;
    case OnOff: {
        bool on = argc == 2 && strcmp(argv[1], "on") == 0;
        if (argc != 2 || (!on && strcmp(argv[1], "off") != 0)) {
            *error = "expected on or off";
            return false;
        }
        // The dialog's check boxes say "Disable ...", the window message says "enable".
        if (entry->kind == SteerDialog)
            command->lParam = on ? 1 : 0;
        else
            command->wParam = on ? 1 : 0;
        return true;
    }
    case FourCoordinates: {
        int16 v[4];
        if (argc != 5) {
            *error = "expected four coordinates: left top right bottom";
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            if (!ReadCoordinate(argv[i + 1], &v[i])) {
                *error = "a coordinate is not a number from -32768 to 32767";
                return false;
            }
        }
        WriteChangedRect(v[0], v[1], v[2], v[3], command->data);
        command->dataSize = ChangedRectPayloadSize;
        return true;
    }
    case Size: {
        int16 side[2];
        if (argc != 3) {
            *error = "expected a width and a height";
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (!ReadCoordinate(argv[i + 1], &side[i]) || side[i] < 1 || side[i] > MaxScreenSide) {
                *error = "a side is not a number from 1 to 16384";
                return false;
            }
        }
        command->wParam = static_cast<uint32>(side[0]);
        command->lParam = side[1];
        return true;
    }
    case ViewerText: {
        ViewerAddress address;
        if (argc != 2 || strlen(argv[1]) > CallViewerTextMax ||
            !ParseViewerAddress(argv[1], &address)) {
            *error = "expected HOST or HOST:PORT";
            return false;
        }
        command->dataSize = static_cast<uint32>(strlen(argv[1]));
        memcpy(command->data, argv[1], command->dataSize);
        return true;
    }
    }
    return true;
}

const char* SteeringUsage()
{
    return Usage;
}
