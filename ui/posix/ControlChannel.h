#ifndef VTS_UI_POSIX_CONTROLCHANNEL_H
#define VTS_UI_POSIX_CONTROLCHANNEL_H

#include "platform/Types.h"
#include "ui/posix/ChannelRecord.h"

// The host control channel: a Unix stream socket "control" in VTS_HOME (default
// $XDG_STATE_HOME/vts, else ~/.local/state/vts), which the running server's control window
// serves. A successful connect means a server of the same user runs; one served by another
// user is never talked to.

// Longest socket path the platform takes, with its NUL.
const uint32 ChannelPathSize = 108;

// The socket's path; false when no folder is known or the path does not fit.
bool ControlChannelPath(char path[ChannelPathSize]);

// Creates the folder of the socket, and its missing parents, with mode 0700; an existing
// folder is left as it is. False when it cannot be made.
bool MakeControlFolder();

// Who answered a connect.
enum ChannelPeer {
    ChannelNoPeer,      // nobody serves the channel
    ChannelOwnPeer,     // a process of the same user
    ChannelForeignPeer  // a process of another user, or one whose user cannot be told
};

// A client's connection to the running server. Owned by one thread.
class ControlChannel {
public:
    ControlChannel();
    ~ControlChannel();  // closes the connection

    // False when no server of the same user accepts on the channel; *peer (when given) tells
    // nobody from another user's server, which is disconnected at once.
    bool Connect(ChannelPeer* peer = 0);
    // The user of the last foreign peer found by Connect.
    uint32 ForeignUser() const { return foreignUser; }
    // The whole record, waiting as long as the server needs to take it; false when the
    // connection failed.
    bool Send(const ChannelRecord& record);
    // The next record within timeoutMs (negative: no limit); false on time-out, end of the
    // stream or a malformed stream.
    bool Receive(ChannelRecord* record, int32 timeoutMs);
    // Sends and waits for the answer to it (ChannelAck or the reply).
    bool Request(const ChannelRecord& record, ChannelRecord* answer, int32 timeoutMs);
    // Closes the connection; the server sees the end of the stream.
    void Close();

private:
    ControlChannel(const ControlChannel&);
    ControlChannel& operator=(const ControlChannel&);

    int socket;
    uint32 foreignUser;
    ChannelReader reader;
    uint8 pending[ChannelMaxRecordSize];  // received bytes the reader has not taken yet
    uint32 pendingStart;
    uint32 pendingEnd;
};

#endif
