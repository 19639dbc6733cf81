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
class UpdateSink;
class ZlibStream;

// What one viewer needs of its own to be sent the shared screen: its pixel format, its encoder
// (with the translation tables and, for ZRLE, the deflate stream), a working buffer that holds
// one band of pixels copied from the change watcher's picture, and a bounded output buffer in
// which an update's messages are gathered and that goes to the stream whenever it is full. No
// copy of the screen: rectangles are encoded band by band from the shared picture.
//
// Owned by its ClientConnection, which also owns everything here; the grabber is shared and not
// owned. Used by one thread at a time: the listener during construction and the handshake, then
// the connection's thread. No lock. Every rectangle passed in must lie within the screen.
class ClientBuffer {
public:
    // The least the output buffer holds. The bands a rectangle is encoded in are as its
    // encoder asks (Encoder::BandTileRows, BandPixels).
    enum { LeastOutputBytes = 131072 };

    // Runs AllocateBuffers and ignores its result; SetClientFormat tries again and tells.
    explicit ClientBuffer(ScreenGrabber* grabber);
    virtual ~ClientBuffer();

    // (Re)creates what the geometry, the encoder and the formats need: a Raw encoder if there
    // is none, the working buffer for one band and the output buffer.
    bool AllocateBuffers();
    // The screen is now width x height: the buffers are made for bands of the new width, the
    // encoder (with its streams) stays. False when an allocation failed.
    bool Resize(int32 width, int32 height);
    int32 ScreenWidth() const { return serverInit.framebufferWidth; }
    int32 ScreenHeight() const { return serverInit.framebufferHeight; }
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
    // The rectangles of one update as the encoder sends them best (Encoder::GroupUpdateRects).
    void GroupRects(RectList* rects);

    // Before an update: after a palette change a true-colour viewer's translation is made
    // again; when that fails there is no encoder afterwards.
    void FollowPalette();

    // The RFB rectangles EncodeRect sends for rect.
    int32 RectangleCount(const Rect& rect);
    // Appends bytes (a message header) to the output buffer, sending what it holds to sink
    // first when they would not fit. False when the sink failed.
    bool Append(const uint8* data, int32 length, UpdateSink* sink);
    // Encodes rect of the watcher's picture into the output buffer, band by band, each band
    // copied under the watcher's lock; sends the buffer to sink whenever the next band might
    // not fit. False when the sink failed or there is no encoder.
    bool EncodeRect(ChangeWatcher* watcher, const Rect& rect, UpdateSink* sink);
    // Sends what the output buffer holds; true when it held nothing.
    bool Flush(UpdateSink* sink);

    // True when the viewer asked for a colour map but the server is true-colour, so it is sent
    // Fixed8BitFormat pixels and needs the colours of GetFixed8BitColourMap.
    bool UsesFixed8BitColourMap() const;

    const PixelFormat& ClientFormat() const { return clientFormat; }
    // The current encoder, or null.
    const Encoder* CurrentEncoder() const { return encoder; }
    // The output buffer's capacity and the working buffer's bytes.
    int32 OutputSize() const { return outputSize; }
    int32 WorkingSize() const { return workingSize; }

private:
    ClientBuffer(const ClientBuffer&);
    ClientBuffer& operator=(const ClientBuffer&);

    void GiveEncoderPalette();
    Encoder* CreateZrleEncoder();
    int32 BytesPerPixel() const { return serverInit.format.bitsPerPixel / 8; }
    int32 TileRows() const;
    bool BodyContinues() const;
    // Rows of one band of a rectangle width pixels wide, before and after fitting the buffers.
    int32 NaturalBandRows(int32 width) const;
    int32 BandRows(int32 width) const;
    bool EncodeBand(ChangeWatcher* watcher, const Rect& rect, const Rect& band,
                    UpdateSink* sink);

    ScreenGrabber* grabber;
    Encoder* encoder;
    // Room for one band of the screen's pixels.
    int32 workingSize;
    uint8* workingBuffer;
    // The output buffer: a rectangle header's room in front of outputSize bytes, of which
    // outputUsed are taken.
    int32 outputSize;
    int32 outputUsed;
    uint8* outputBlock;
    ServerInitHeader serverInit;
    bool clientFormatSet;
    PixelFormat clientFormat;
    // The grabber's palette generation the encoder's colours were last taken at.
    uint32 paletteGeneration;
    bool zrleAllowed;
    // The connection's one deflate stream, made when ZRLE is first selected and kept across
    // encoder changes, as the viewer keeps its end.
    ZlibStream* zlibStream;
    // Read by a Tight encoder at every rectangle, so that levels later in the list count.
    TightOptions tightOptions;
};

#endif
