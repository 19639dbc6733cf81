#ifndef VTS_NET_BEARSSLLAYER_H
#define VTS_NET_BEARSSLLAYER_H

#include "net/TlsLayer.h"

class TlsCredentials;
struct BearSslIdentity;

// TLS sessions with BearSSL for one identity. The credentials are not owned and must outlive
// the layer, which must outlive every stream it made.
class BearSslLayer : public TlsLayer {
public:
    explicit BearSslLayer(const TlsCredentials* credentials);
    virtual ~BearSslLayer();

    // False when the credentials could not be taken (none, or out of memory): Wrap then
    // gives null.
    bool Usable() const { return identity != 0; }
    virtual ByteStream* Wrap(ByteStream* below);

private:
    BearSslLayer(const BearSslLayer&);
    BearSslLayer& operator=(const BearSslLayer&);

    BearSslIdentity* identity;
};

#endif
