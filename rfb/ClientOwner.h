#ifndef VTS_RFB_CLIENTOWNER_H
#define VTS_RFB_CLIENTOWNER_H

class ClientConnection;

// Where a connection hands itself back. Every operation is called on the connection's own
// thread while it holds no lock of its own.
class ClientOwner {
public:
    // The message loop has ended: the owner removes the connection from its registry and
    // destroys it; the connection is not touched after the call.
    virtual void RemoveClient(ClientConnection* connection) = 0;

    // For connections that handshake on their own thread (ServeFromStart). Before the
    // greeting: waits while the owner's rules hold new viewers off. False: the connection was
    // stopped meanwhile and is to be discarded. The default goes on at once.
    virtual bool HoldOff(ClientConnection* connection);
    // When the
    // handshake has come as far as ServerInit: admits the connection under the owner's rules,
    // waiting while they say so. False: refused; the connection sends ServerInit and then
    // calls DiscardClient. The default admits.
    virtual bool AdmitClient(ClientConnection* connection);
    // Before admission, when the connection cannot go on (its stream did not open, its
    // handshake failed, it was refused): the owner forgets and destroys it; it is not touched
    // after the call. The default destroys it.
    virtual void DiscardClient(ClientConnection* connection);

protected:
    // Owners are never destroyed through this interface.
    ~ClientOwner() {}
};

#endif
