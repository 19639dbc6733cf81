#ifndef VTS_NET_TLSLAYER_H
#define VTS_NET_TLSLAYER_H

class ByteStream;

// Puts a TLS server session over a stream: a viewer's connection once VeNCrypt has chosen an
// X.509 subtype, or a wss:// connection's socket before its WebSocket upgrade. The stream it
// gives is not Ready until the TLS handshake has completed; until then its Receive drives the
// handshake and gives no bytes. The TLS library stays behind this, so another backend (the
// platform's own) can take its place.
class TlsLayer {
public:
    virtual ~TlsLayer() {}

    // A TLS stream over below, which owns below from then on; null when none can be made
    // (out of memory, no certificate), and below is then still the caller's.
    virtual ByteStream* Wrap(ByteStream* below) = 0;
};

#endif
