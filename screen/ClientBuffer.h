#ifndef VTS_SCREEN_CLIENTBUFFER_H
#define VTS_SCREEN_CLIENTBUFFER_H

#include "platform/Types.h"
#include "geometry/Rect.h"
#include "screen/Encoder.h"
#include "screen/PixelFormat.h"
#include "screen/ScreenGrabber.h"
#include "screen/TightEncoder.h"

class ChangeWatcher;
class RectList;
class Region;
class ZlibStream;

// One viewer's view of the screen: the main frame buffer (fresh captures), the back buffer
// (what the viewer was last given), the viewer's pixel format, the encoder and the output
// buffer that holds one encoded rectangle at a time.
//
// Owned by its ClientConnection, which also owns everything here; the grabber is shared and not
// owned. Used by one thread at a time: the listener during construction and the handshake, then
// the connection's thread. No lock. Every rectangle passed in must lie within the screen.
class ClientBuffer {
public:
    // Runs AllocateBuffers and ignores its result; SetClientFormat tries again and tells.
    explicit ClientBuffer(ScreenGrabber* grabber);
    virtual ~ClientBuffer();

    // (Re)creates what the geometry, the encoder and the formats need: a Raw encoder if there
    // is none, the output buffer for a whole-screen rectangle, the two frame buffers.
    bool AllocateBuffers();
    // The viewer's format (the server's own from the handshake, then every SetPixelFormat).
    // False when it cannot be served or an allocation failed: the connection must end.
    bool SetClientFormat(const PixelFormat& format);
    // Replaces the encoder by the one for an RFB encoding number (0 Raw, 5 Hextile, 7 Tight,
    // 16 ZRLE).
    // False, with no usable encoder, for any other number, for ZRLE while it is not allowed or
    // its stream cannot be set up, or when the viewer's format is refused.
    bool SelectEncoder(int32 encoding);
    // The options a SetEncodings list carries beside its encodings (Tight's compress and
    // quality levels): forgotten when a new list starts, then every entry of it is noted,
    // whichever encoding is selected.
    void ForgetEncodingOptions();
    void NoteEncodingOption(int32 encoding);
    const TightOptions& CurrentTightOptions() const { return tightOptions; }
    // Whether ZRLE may be selected; it is unless told otherwise.
    void AllowZrle(bool allow) { zrleAllowed = allow; }
    // The rectangles of one update as the encoder sends them best: ZRLE joins nearby ones.
    void GroupRects(RectList* rects);

    // Main buffer into the back buffer, without comparing.
    void CopyRect(const Rect& rect);

    // Appends the smallest rectangle of every changed 32 x 32 tile of rect (tiles of the
    // screen's grid) to out, neighbours joined where cheaper, and brings the back buffer up to
    // date there. rect stays as it is.
    void FindChanges(RectList* out, const Rect& rect);
    // The shared picture of the watcher into the main buffer over every rectangle of rects.
    // After a palette change a true-colour viewer's translation is made again first; when
    // that fails there is no encoder afterwards.
    void LoadFromWatcher(ChangeWatcher* watcher, RectList* rects);

    // Encodes rect of the main buffer into the output buffer; returns the bytes written.
    int32 EncodeRect(const Rect& rect);
    int32 RectangleCount(const Rect& rect);
    uint8* OutputBuffer() const { return outputBuffer; }

    // True when the viewer asked for a colour map but the server is true-colour, so it is sent
    // Fixed8BitFormat pixels and needs the colours of GetFixed8BitColourMap.
    bool UsesFixed8BitColourMap() const;

    const PixelFormat& ClientFormat() const { return clientFormat; }
    // The current encoder, or null.
    const Encoder* CurrentEncoder() const { return encoder; }
    int32 OutputSize() const { return outputSize; }
    int32 FrameSize() const { return frameSize; }
    const uint8* MainBuffer() const { return mainBuffer; }
    const uint8* BackBuffer() const { return backBuffer; }

private:
    ClientBuffer(const ClientBuffer&);
    ClientBuffer& operator=(const ClientBuffer&);

    void FreeFrameBuffers();
    void GiveEncoderPalette();
    void FollowPalette();
    Encoder* CreateZrleEncoder();
    int32 BytesPerPixel() const { return serverInit.format.bitsPerPixel / 8; }

    int32 frameSize;
    uint8* mainBuffer;
    uint8* backBuffer;
    ScreenGrabber* grabber;
    Encoder* encoder;
    int32 outputSize;
    uint8* outputBuffer;
    ServerInitHeader serverInit;
    bool clientFormatSet;
    PixelFormat clientFormat;
    int32 rowBytes;
    // The grabber's palette generation the encoder's colours were last taken at.
    uint32 paletteGeneration;
    bool zrleAllowed;
    bool zrleSelected;
    // The connection's one deflate stream, made when ZRLE is first selected and kept across
    // encoder changes, as the viewer keeps its end.
    ZlibStream* zlibStream;
    // Read by a Tight encoder at every rectangle, so that levels later in the list count.
    TightOptions tightOptions;
};

#endif
