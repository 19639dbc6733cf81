#ifndef VTS_RFB_SERVERINIT_H
#define VTS_RFB_SERVERINIT_H

class ByteStream;
class ScreenGrabber;

// Sends ServerInit for the grabber's screen: its size, its own pixel format and the desktop
// name (null: the grabber's fixed one). False when the stream did not take it; the caller may
// leave that to the message loop's first failed read.
bool SendServerInit(ByteStream* stream, ScreenGrabber* grabber, const char* desktopName);

#endif
