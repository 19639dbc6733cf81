#ifndef VTS_UI_POSIX_CHANNELRECORD_H
#define VTS_UI_POSIX_CHANNELRECORD_H

#include "platform/Types.h"

// One message of the host control channel. Wire form, all fields little-endian:
//   magic "VTSC" | message u32 | wParam u32 | lParam s32 | payload length u32 | payload
// The window messages keep their numbers (ui/ControlMessages.h); WM_COPYDATA carries dwData
// in lParam and the copied block as payload. The host-only messages below stand in for the
// status dialog, the password dialog's effect and the broadcast.
const uint32 ChannelHeaderSize = 20;
const uint32 ChannelMaxPayload = 256;
const uint32 ChannelMaxRecordSize = ChannelHeaderSize + ChannelMaxPayload;

enum {
    ChannelStatusRequest = 0x00010001,   // answered with ChannelStatusReply
    ChannelDialogCommand = 0x00010002,   // wParam: status dialog control, lParam: check state
    ChannelWatch = 0x00010003,           // from now on this connection receives the broadcasts
    ChannelAck = 0x00010004,             // answer to every other request; wParam: its message
    ChannelStatusReply = 0x00010005,     // wParam: StatusFlag bits; payload "version\naddress"
    ChannelClientConnected = 0x00010006, // the broadcast "WM_VTS_ClientConnected"; wParam 1 or 0
    ChannelAccessAnswer = 0x00010007,    // wParam 1 accepts, 0 rejects the oldest question;
                                         // its ack's lParam is 1 when there was one
    ChannelAccessQuestion = 0x00010008   // to watchers: the oldest open question, wParam its
                                         // id, lParam the seconds left, payload the address
};

enum {
    StatusFlagIgnoreInput = 1,
    StatusFlagIgnoreKeyboard = 2
};

struct ChannelRecord {
    uint32 message;
    uint32 wParam;
    int32 lParam;
    uint32 payloadSize;
    uint8 payload[ChannelMaxPayload];
};

// A record with the given fields and no payload.
ChannelRecord MakeChannelRecord(uint32 message, uint32 wParam, int32 lParam);

// Writes the wire form into out (room for ChannelMaxRecordSize bytes) and returns its length;
// 0 when the payload is too large.
uint32 EncodeChannelRecord(const ChannelRecord& record, uint8* out);

enum ChannelReadResult {
    ChannelNeedMore,   // every byte was taken; the record is not complete yet
    ChannelComplete,   // a record is ready; bytes behind it were not taken
    ChannelMalformed   // wrong magic or a payload length beyond the limit: drop the stream
};

// Cuts one connection's byte stream into records. The stream cannot be resynchronised, so
// after ChannelMalformed the reader stays malformed. Owned by one connection, one thread.
class ChannelReader {
public:
    ChannelReader();

    // Takes bytes from data up to the end of the first record they complete; *taken says how
    // many. On ChannelComplete, *record holds it and the reader starts the next one.
    ChannelReadResult Take(const uint8* data, uint32 size, uint32* taken, ChannelRecord* record);

    // True while part of a record has arrived.
    bool Partial() const { return filled > 0; }

private:
    uint8 bytes[ChannelMaxRecordSize];
    uint32 filled;
    uint32 expected;  // header plus payload, known once the header is in
    bool malformed;
};

#endif
