#include "ui/posix/ChannelRecord.h"

#include <string.h>

namespace {

const uint8 Magic[4] = { 'V', 'T', 'S', 'C' };

void PutU32(uint32 value, uint8* p)
{
    p[0] = static_cast<uint8>(value & 0xFF);
    p[1] = static_cast<uint8>((value >> 8) & 0xFF);
    p[2] = static_cast<uint8>((value >> 16) & 0xFF);
    p[3] = static_cast<uint8>((value >> 24) & 0xFF);
}

uint32 GetU32(const uint8* p)
{
    return static_cast<uint32>(p[0]) | (static_cast<uint32>(p[1]) << 8) |
           (static_cast<uint32>(p[2]) << 16) | (static_cast<uint32>(p[3]) << 24);
}

}  // namespace

ChannelRecord MakeChannelRecord(uint32 message, uint32 wParam, int32 lParam)
{
    ChannelRecord record;
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    record.payloadSize = 0;
    return record;
}

uint32 EncodeChannelRecord(const ChannelRecord& record, uint8* out)
{
    if (record.payloadSize > ChannelMaxPayload)
        return 0;
    memcpy(out, Magic, sizeof Magic);
    PutU32(record.message, out + 4);
    PutU32(record.wParam, out + 8);
    PutU32(static_cast<uint32>(record.lParam), out + 12);
    PutU32(record.payloadSize, out + 16);
    memcpy(out + ChannelHeaderSize, record.payload, record.payloadSize);
    return ChannelHeaderSize + record.payloadSize;
}

ChannelReader::ChannelReader() : filled(0), expected(ChannelHeaderSize), malformed(false)
{
}

ChannelReadResult ChannelReader::Take(const uint8* data, uint32 size, uint32* taken,
                                      ChannelRecord* record)
{
    *taken = 0;
    if (malformed)
        return ChannelMalformed;
    while (*taken < size) {
        uint32 want = expected - filled;
        uint32 chunk = size - *taken < want ? size - *taken : want;
        memcpy(bytes + filled, data + *taken, chunk);
        filled += chunk;
        *taken += chunk;
        if (filled < expected)
            break;
        if (expected == ChannelHeaderSize) {
            uint32 payloadSize = GetU32(bytes + 16);
            if (memcmp(bytes, Magic, sizeof Magic) != 0 || payloadSize > ChannelMaxPayload) {
                malformed = true;
                return ChannelMalformed;
            }
            expected = ChannelHeaderSize + payloadSize;
            if (payloadSize > 0)
                continue;
        }
        record->message = GetU32(bytes + 4);
        record->wParam = GetU32(bytes + 8);
        record->lParam = static_cast<int32>(GetU32(bytes + 12));
        record->payloadSize = expected - ChannelHeaderSize;
        memcpy(record->payload, bytes + ChannelHeaderSize, record->payloadSize);
        filled = 0;
        expected = ChannelHeaderSize;
        return ChannelComplete;
    }
    return ChannelNeedMore;
}
