// vtsctl on the host: delivers one steering command to the running vtswce over its control
// channel and waits until the server has taken it.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/posix/HomeFolder.h"
#include "ui/posix/ChannelRecord.h"
#include "ui/posix/ControlChannel.h"
#include "ui/posix/PasswordPrompt.h"
#include "vtsctl/SteeringCommand.h"
#include "vtsctl/TlsCertificateCommand.h"

namespace {

class StdioWriter : public TextWriter {
public:
    virtual bool Write(const char* text, bool error)
    {
        FILE* file = error ? stderr : stdout;
        return fputs(text, file) >= 0 && fflush(file) == 0;
    }
};

enum { ExitDone = 0, ExitFailed = 1, ExitUsage = 2 };

// The server's main thread answers at once; the limit only guards against one that hangs.
const int32 AnswerTimeoutMs = 10000;

struct Status {
    char version[64];
    char address[64];
    char fingerprint[96];
    bool ignoreInput;
    bool ignoreKeyboard;
};

// The reply's payload is "version\naddress", with "\nfingerprint" when TLS is served;
// anything else is refused.
bool ReadStatus(const ChannelRecord& reply, Status* status)
{
    if (reply.message != ChannelStatusReply || reply.payloadSize >= ChannelMaxPayload)
        return false;
    char text[ChannelMaxPayload];
    memcpy(text, reply.payload, reply.payloadSize);
    text[reply.payloadSize] = '\0';
    char* split = strchr(text, '\n');
    if (split == 0 || strlen(text) != reply.payloadSize)
        return false;
    *split = '\0';
    char* fingerprint = strchr(split + 1, '\n');
    if (fingerprint != 0)
        *fingerprint++ = '\0';
    else
        fingerprint = split + 1 + strlen(split + 1);
    if (strlen(text) >= sizeof status->version || strlen(split + 1) >= sizeof status->address ||
        strlen(fingerprint) >= sizeof status->fingerprint)
        return false;
    strcpy(status->version, text);
    strcpy(status->address, split + 1);
    strcpy(status->fingerprint, fingerprint);
    status->ignoreInput = (reply.wParam & StatusFlagIgnoreInput) != 0;
    status->ignoreKeyboard = (reply.wParam & StatusFlagIgnoreKeyboard) != 0;
    return true;
}

const char* OnOff(bool on)
{
    return on ? "on" : "off";
}

int Fail(const char* what)
{
    fprintf(stderr, "vtsctl: %s\n", what);
    return ExitFailed;
}

int ConnectOrFail(ControlChannel* channel)
{
    ChannelPeer peer;
    if (channel->Connect(&peer))
        return ExitDone;
    char path[ChannelPathSize];
    if (!ControlChannelPath(path))
        return Fail("no path for the control socket (VTS_HOME and HOME unset, or too long)");
    if (peer == ChannelForeignPeer) {
        fprintf(stderr, "vtsctl: %s is served by another user (uid %u), not by your vtswce: "
                "refusing to talk to it\n", path, channel->ForeignUser());
        return ExitFailed;
    }
    fprintf(stderr, "vtsctl: no vtswce is running (nothing serves %s)\n", path);
    return ExitFailed;
}

int ShowStatus(ControlChannel* channel)
{
    ChannelRecord reply;
    Status status;
    if (!channel->Request(MakeChannelRecord(ChannelStatusRequest, 0, 0), &reply, AnswerTimeoutMs) ||
        !ReadStatus(reply, &status))
        return Fail("the server did not answer the status request");
    printf("Version: %s\nClient: %s\nDisable Input: %s\nDisable Kbd.: %s\n", status.version,
           status.address, OnOff(status.ignoreInput), OnOff(status.ignoreKeyboard));
    if (status.fingerprint[0] != '\0')
        printf("TLS Certificate: %s\n", status.fingerprint);
    return ExitDone;
}

// An address as the server sends it: digits and dots only, nothing a terminal acts on.
bool IsAddressText(const uint8* text, uint32 size)
{
    for (uint32 i = 0; i < size; ++i) {
        if ((text[i] < '0' || text[i] > '9') && text[i] != '.')
            return false;
    }
    return true;
}

int Watch(ControlChannel* channel)
{
    if (!channel->Send(MakeChannelRecord(ChannelWatch, 0, 0)))
        return Fail("the server did not take the watch request");
    ChannelRecord record;
    // Runs until the server goes away.
    while (channel->Receive(&record, -1)) {
        Status status;
        if (record.message == ChannelAck && record.wParam == ChannelWatch && record.lParam == 0)
            return Fail("the server has no room for another watcher");
        if (record.message == ChannelClientConnected)
            printf("WM_VTS_ClientConnected %u\n", record.wParam);
        else if (record.message == ChannelAccessQuestion && record.payloadSize > 0 &&
                 record.payloadSize < 16 && IsAddressText(record.payload, record.payloadSize))
            printf("Allow remote access from %.*s? (vtsctl accept or vtsctl reject, %d s)\n",
                   static_cast<int>(record.payloadSize),
                   reinterpret_cast<const char*>(record.payload), record.lParam);
        else if (ReadStatus(record, &status))
            printf("Vistelo Server: Version %s, Client %s, Disable Input %s, Disable Kbd. %s\n",
                   status.version, status.address, OnOff(status.ignoreInput),
                   OnOff(status.ignoreKeyboard));
        else
            continue;
        fflush(stdout);
    }
    return ExitDone;
}

int AnswerQuestion(ControlChannel* channel, bool accept)
{
    ChannelRecord answer;
    if (!channel->Request(MakeChannelRecord(ChannelAccessAnswer, accept ? 1 : 0, 0), &answer,
                          AnswerTimeoutMs) ||
        answer.message != ChannelAck || answer.wParam != ChannelAccessAnswer)
        return Fail("the server did not acknowledge the answer");
    if (answer.lParam != 1)
        return Fail("no viewer is waiting for an answer");
    return ExitDone;
}

int Deliver(ControlChannel* channel, const SteeringCommand& command)
{
    ChannelRecord record = MakeChannelRecord(command.message, command.wParam, command.lParam);
    if (command.kind == SteerDialog)
        record.message = ChannelDialogCommand;
    memcpy(record.payload, command.data, command.dataSize);
    record.payloadSize = command.dataSize;
    ChannelRecord answer;
    if (!channel->Request(record, &answer, AnswerTimeoutMs) || answer.message != ChannelAck ||
        answer.wParam != record.message)
        return Fail("the server did not acknowledge the command");
    if (record.message == ControlMessageResize && answer.lParam != 1)
        return Fail("the server did not take the size");
    return ExitDone;
}

}  // namespace

int main(int argc, char** argv)
{
    SteeringCommand command;
    const char* error = 0;
    if (!ParseSteeringCommand(argc - 1, argv + 1, &command, &error)) {
        fprintf(stderr, "vtsctl: %s\n%s", error, SteeringUsage());
        return ExitUsage;
    }
    if (command.kind == SteerHelp) {
        fputs(SteeringUsage(), stdout);
        return ExitDone;
    }
    // The store and the control channel are trusted only in a home folder of the user's own.
    if (!HostHomeFitOrComplain("vtsctl"))
        return ExitFailed;
    // The password lives in the store, which the server reads at each handshake: no server
    // needs to run for it.
    if (command.kind == SteerPassword || command.kind == SteerViewPassword) {
        PasswordPrompt::Outcome outcome = PasswordPrompt::Run(
            STDIN_FILENO, command.kind == SteerViewPassword ? ViewOnlyPassword : FullAccessPassword);
        if (outcome == PasswordPrompt::Cancelled)
            return Fail("the input ended: nothing was stored");
        if (outcome == PasswordPrompt::PasswordTooLong)
            return Fail("the password was refused: nothing was stored");
        return outcome == PasswordPrompt::StoreFailed ? ExitFailed : ExitDone;
    }

    if (command.kind == SteerTlsCertificate) {
        StdioWriter writer;
        return PrintTlsCertificate(&writer);
    }

    ControlChannel channel;
    int connected = ConnectOrFail(&channel);
    if (connected != ExitDone)
        return connected;
    switch (command.kind) {
    case SteerStatus:
        return ShowStatus(&channel);
    case SteerWatch:
        return Watch(&channel);
    case SteerAccess:
        return AnswerQuestion(&channel, command.wParam != 0);
    default:
        return Deliver(&channel, command);
    }
}
