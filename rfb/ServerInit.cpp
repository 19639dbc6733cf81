#include "rfb/ServerInit.h"

#include "net/ByteStream.h"
#include "rfb/RfbMessages.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"

bool SendServerInit(ByteStream* stream, ScreenGrabber* grabber)
{
    ServerInitHeader header;
    grabber->GetServerInit(&header);
    uint8 head[RfbServerInitHeadSize];
    WriteBigEndian16(head, header.framebufferWidth);
    WriteBigEndian16(head + 2, header.framebufferHeight);
    WritePixelFormat(header.format, head + 4);
    WriteBigEndian32(head + 20, header.nameLength);
    return stream->SendAll(head, sizeof head) &&
           stream->SendAll(grabber->DesktopName(), RfbDesktopNameSize);
}
