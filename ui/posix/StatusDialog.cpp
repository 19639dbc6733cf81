#include "ui/posix/StatusDialog.h"

#include <stdio.h>
#include <string.h>

#include "server/ServerOptions.h"
#include "ui/posix/RunningInstance.h"
#include "net/TcpSocket.h"
#include "server/Server.h"
#include "ui/ControlMessages.h"
#include "ui/VersionInfo.h"
#include "ui/posix/ChannelWatchers.h"
#include "ui/posix/ControlWindow.h"

StatusDialog::StatusDialog(ControlWindow* controlWindow) : controlWindow(controlWindow)
{
}

void StatusDialog::Open(ControlWindow* controlWindow)
{
    ChannelRecord status;
    StatusDialog(controlWindow).Describe(&status);
    ChannelWatchers::Post(status);
}

void StatusDialog::Describe(ChannelRecord* reply)
{
    ServerOptions* options = controlWindow->Options();
    *reply = MakeChannelRecord(ChannelStatusReply, 0, 0);
    if (options->ignoreInput.Get())
        reply->wParam |= StatusFlagIgnoreInput;
    if (options->ignoreKeyboard.Get())
        reply->wParam |= StatusFlagIgnoreKeyboard;

    // The numbers are formatted whatever Read says, as the dialog does.
    VersionInfo version(controlWindow->Instance());
    version.Read();
    AddressText address = controlWindow->ClientAddress();
    char addressText[sizeof address.text / sizeof address.text[0]];
    uint32 n = 0;
    for (; address.text[n] != L'\0' && n + 1 < sizeof addressText; ++n)
        addressText[n] = address.text[n] < 0x80 ? static_cast<char>(address.text[n]) : '?';
    addressText[n] = '\0';

    // With TLS a third line: the served certificate's fingerprint, for viewers to compare.
    CertificateFingerprint fingerprint;
    fingerprint.text[0] = '\0';
    if (controlWindow->TheServer() != 0)
        fingerprint = controlWindow->TheServer()->TlsFingerprint();
    const bool withFingerprint = fingerprint.text[0] != '\0';
    int length = snprintf(reinterpret_cast<char*>(reply->payload), ChannelMaxPayload,
                          "%d.%d.%d\n%s%s%s", static_cast<int>(version.major),
                          static_cast<int>(version.minor), static_cast<int>(version.build),
                          addressText, withFingerprint ? "\n" : "",
                          withFingerprint ? fingerprint.text : "");
    if (length < 0)
        length = 0;
    reply->payloadSize = static_cast<uint32>(length) < ChannelMaxPayload
                             ? static_cast<uint32>(length)
                             : ChannelMaxPayload - 1;
}

bool StatusDialog::OnCommand(uint32 wParam, int32 lParam)
{
    ServerOptions* options = controlWindow->Options();
    switch (wParam & 0xFFFF) {
    case StatusDisableInput:
        options->ignoreInput.Set(lParam != 0);
        return true;
    case StatusDisableKeyboard:
        options->ignoreKeyboard.Set(lParam != 0);
        return true;
    case StatusDropConnection:
        // The button ends the connection whose address the dialog shows.
        controlWindow->TheServer()->DropOldestClient();
        return true;
    case StatusExit:
        CloseRunningInstance();
        return true;
    default:
        return false;
    }
}
