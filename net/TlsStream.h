#ifndef VTS_NET_TLSSTREAM_H
#define VTS_NET_TLSSTREAM_H

#include "net/ForwardingStream.h"
#include "platform/Types.h"

struct BearSslIdentity;
struct TlsEngine;

// The server side of a TLS session over another stream, which it owns: BearSSL's record
// engine with one bidirectional buffer (about 33 KB, the only allocation). TLS 1.2 with ECDHE
// and AEAD suites only, in the server's order of preference: AES-128-GCM, ChaCha20-Poly1305,
// AES-256-GCM where the processor has AES instructions, ChaCha20-Poly1305 first where it has
// not; older versions, CBC suites and renegotiation are refused.
//
// Like every layer it never waits for its peer while receiving: Receive feeds what the socket
// has to the engine and sends whatever records the engine has made (handshake messages
// included, within the stall limit below), so the handshake advances with each call and the
// stream is Ready once it has completed. Application data the engine has decrypted beyond
// the caller's buffer stays in it (HasBuffered). SendAll encrypts into records and sends
// them whole. A failed handshake or a broken record ends the stream with a log line; the
// peer's close_notify ends it as a close.
//
// One thread at a time, except Shutdown, which goes to the stream below.
class TlsStream : public ForwardingStream {
public:
    // Takes ownership of inner; identity is not owned and must outlive the stream. A stream
    // that could not be set up (no memory, no randomness) fails its first Receive.
    TlsStream(ByteStream* inner, const BearSslIdentity* identity);
    virtual ~TlsStream();

    virtual int32 Receive(uint8* buffer, int32 capacity);
    virtual bool HasBuffered() const;
    virtual bool Ready() const { return open && !broken; }
    virtual bool Encrypted() const { return true; }

    virtual bool SendAll(const void* data, int32 length);
    virtual int32 LastError() const { return lastError; }

    // Whether this processor puts AES-GCM first (it has AES instructions).
    static bool PrefersAesGcm();
    // The engine's error code once the session has failed (0: none), for tests and the log.
    int32 EngineError() const { return engineError; }

private:
    TlsStream(const TlsStream&);
    TlsStream& operator=(const TlsStream&);

    enum { MaxRounds = 64 };

    bool Setup(const BearSslIdentity* identity);
    // Sends every record the engine has ready; false (the stream broken) when a send failed.
    bool FlushRecords();
    // The engine has closed: why, and the stream broken.
    void EngineClosed();
    bool Fail(int32 error);
    void NoteOpen();

    TlsEngine* engine;
    bool open;
    bool broken;
    bool endTold;
    int32 lastError;
    int32 engineError;
};

#endif
