#ifndef VTS_UI_CONTROLMESSAGES_H
#define VTS_UI_CONTROLMESSAGES_H

#include "net/ViewerAddress.h"
#include "platform/Types.h"

// The messages the control window takes from other processes, the shell and the system, by
// their window-message values. The device posts them as window messages; the host carries the
// same numbers over its control channel, so one table serves both and vtsctl.
enum {
    ControlMessageClose = 0x0010,             // WM_CLOSE: ends the program
    ControlMessageSettingChange = 0x001A,     // WM_SETTINGCHANGE: the display may have turned
    ControlMessageDisplayChange = 0x007E,     // WM_DISPLAYCHANGE: a new resolution
    ControlMessageResize = 0x7FF7,            // the host's screen becomes wParam x lParam; on
                                              // the device, look at the display's size now
    ControlMessageAnswerAccess = 0x7FF8,      // wParam 1 accepts, 0 rejects the oldest question
                                              // to the local user (-q)
    ControlMessageCopyData = 0x004A,          // WM_COPYDATA: a changed rectangle
    ControlMessagePaletteChanged = 0x0311,    // WM_PALETTECHANGED
    ControlMessageNothing = 0x7FF9,           // consumed, does nothing
    ControlMessageAnnounce = 0x7FFA,          // broadcast the connected state again
    ControlMessageStopClients = 0x7FFB,       // end every connection
    ControlMessageFullScreenPolling = 0x7FFC, // examine the whole screen again
    ControlMessageReportedChanges = 0x7FFD,   // examine only reported rectangles
    ControlMessageSetInput = 0x7FFE,          // wParam 0 blocks viewer input, non-zero allows it
    ControlMessageTray = 0x7FFF               // tray callback: lParam is the mouse message
};

// The mouse message of a tray callback that opens the status dialog (WM_LBUTTONDOWN).
const int32 TrayLeftButtonDown = 0x0201;

// WM_COPYDATA: the dwData of a changed rectangle and the size of its payload.
const uint32 CopyDataChangedRect = 0x7FFF;
const uint32 ChangedRectPayloadSize = 8;
// WM_COPYDATA: the dwData of a call to a listening viewer; its payload is the text
// "HOST[:PORT]" in ASCII, without a terminating zero, at most CallViewerTextMax bytes.
const uint32 CopyDataCallViewer = 0x7FFE;
const uint32 CallViewerTextMax = 255;

// Status dialog controls that act (the low word of a WM_COMMAND's wParam).
enum {
    StatusDisableInput = 1002,
    StatusDisableKeyboard = 1003,
    StatusDropConnection = 1006,
    StatusClosed = 1007,
    StatusExit = 1008,
    StatusChangePassword = 1010
};

// The changed rectangle of a WM_COPYDATA, widened; right and bottom are inclusive.
struct ChangedRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;
};

// Four signed 16-bit little-endian values left, top, right, bottom. False, and *rect
// untouched, for another dwData or a payload shorter than 8 bytes; longer payloads are read
// from their start.
bool ReadChangedRect(uint32 dwData, const uint8* data, uint32 size, ChangedRect* rect);

// The payload a sender puts into its WM_COPYDATA.
void WriteChangedRect(int16 left, int16 top, int16 right, int16 bottom,
                      uint8 payload[ChangedRectPayloadSize]);

// The viewer of a call: false for another dwData or a text that does not parse.
bool ReadCallViewer(uint32 dwData, const uint8* data, uint32 size, ViewerAddress* address);

#endif
