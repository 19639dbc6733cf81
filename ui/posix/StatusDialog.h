#ifndef VTS_UI_POSIX_STATUSDIALOG_H
#define VTS_UI_POSIX_STATUSDIALOG_H

#include "platform/Types.h"
#include "ui/posix/ChannelRecord.h"

class ControlWindow;

// The host form of the status dialog. There is no desktop to show it on, so what the dialog
// would show goes back over the control channel (vtsctl status), and its controls arrive there
// as commands (vtsctl disable-input, disable-keyboard, drop-connection, exit). Made for one
// request on the main thread; it keeps nothing between requests.
class StatusDialog {
public:
    explicit StatusDialog(ControlWindow* controlWindow);

    // The tray icon's click: every watcher of the channel receives what the dialog shows.
    static void Open(ControlWindow* controlWindow);

    // What the dialog shows when it opens: a ChannelStatusReply with the version as
    // "%d.%d.%d", the oldest viewer's address (empty without one) and the two switches.
    void Describe(ChannelRecord* reply);

    // A control's command: the control is the low word of wParam; for the two check boxes
    // lParam is their new check state. The boxes change only the options, so only later
    // connections see them. False for a control that does nothing.
    bool OnCommand(uint32 wParam, int32 lParam);

private:
    ControlWindow* controlWindow;
};

#endif
