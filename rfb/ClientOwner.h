#ifndef VTS_RFB_CLIENTOWNER_H
#define VTS_RFB_CLIENTOWNER_H

class ClientConnection;

// Where a connection hands itself back when its message loop has ended. The owner removes it
// from its registry and destroys it; the connection is not touched after the call. Called on
// the connection's own thread while it holds no lock of its own.
class ClientOwner {
public:
    virtual void RemoveClient(ClientConnection* connection) = 0;

protected:
    // Owners are never destroyed through this interface.
    ~ClientOwner() {}
};

#endif
