#include "ui/ControlMessages.h"

namespace {

int32 ReadInt16LE(const uint8* p)
{
    return static_cast<int16>(static_cast<uint16>(p[0] | (p[1] << 8)));
}

void WriteInt16LE(int16 value, uint8* p)
{
    uint16 bits = static_cast<uint16>(value);
    p[0] = static_cast<uint8>(bits & 0xFF);
    p[1] = static_cast<uint8>(bits >> 8);
}

}  // namespace

bool ReadChangedRect(uint32 dwData, const uint8* data, uint32 size, ChangedRect* rect)
{
    if (dwData != CopyDataChangedRect || data == 0 || size < ChangedRectPayloadSize)
        return false;
    rect->left = ReadInt16LE(data);
    rect->top = ReadInt16LE(data + 2);
    rect->right = ReadInt16LE(data + 4);
    rect->bottom = ReadInt16LE(data + 6);
    return true;
}

void WriteChangedRect(int16 left, int16 top, int16 right, int16 bottom,
                      uint8 payload[ChangedRectPayloadSize])
{
    WriteInt16LE(left, payload);
    WriteInt16LE(top, payload + 2);
    WriteInt16LE(right, payload + 4);
    WriteInt16LE(bottom, payload + 6);
}

bool ReadCallViewer(uint32 dwData, const uint8* data, uint32 size, ViewerAddress* address)
{
    if (dwData != CopyDataCallViewer || data == 0 || size == 0 || size > CallViewerTextMax)
        return false;
    char text[CallViewerTextMax + 1];
    for (uint32 i = 0; i < size; ++i)
        text[i] = static_cast<char>(data[i]);
    text[size] = '\0';
    // A zero inside the text would cut it short: take it as malformed.
    for (uint32 i = 0; i < size; ++i) {
        if (text[i] == '\0')
            return false;
    }
    return ParseViewerAddress(text, address);
}
