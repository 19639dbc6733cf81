#ifndef VTS_RFB_CLIENTOWNER_H
#define VTS_RFB_CLIENTOWNER_H

class ClientConnection;

// Where an admitted connection hands itself back, on its own thread, holding no lock of its
// own.
class ClientOwner {
public:
    // The message loop has ended: the owner removes the connection from its registry and
    // destroys it; the connection is not touched after the call.
    virtual void RemoveClient(ClientConnection* connection) = 0;

protected:
    // Owners are never destroyed through this interface.
    ~ClientOwner() {}
};

#endif
