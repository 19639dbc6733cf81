#include "rfb/ServerInit.h"

#include <cstring>

#include "net/ByteStream.h"
#include "rfb/RfbMessages.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

bool SendServerInit(ByteStream* stream, ScreenGrabber* grabber, const char* desktopName)
{
    const char* name = desktopName != 0 ? desktopName : grabber->DesktopName();
    const uint32 nameLength = static_cast<uint32>(std::strlen(name));
    ServerInitHeader header;
    grabber->GetServerInit(&header);
    uint8 head[RfbServerInitHeadSize];
    WriteBigEndian16(head, header.framebufferWidth);
    WriteBigEndian16(head + 2, header.framebufferHeight);
    WritePixelFormat(header.format, head + 4);
    WriteBigEndian32(head + 20, nameLength);
    return stream->SendAll(head, sizeof head) &&
           (nameLength == 0 || stream->SendAll(name, static_cast<int32>(nameLength)));
}
