#ifndef VTS_SERVER_REVERSECONNECTOR_H
#define VTS_SERVER_REVERSECONNECTOR_H

#include "net/NameLookup.h"
#include "net/OutgoingConnection.h"
#include "platform/AtomicFlag.h"
#include "platform/Signal.h"
#include "platform/Types.h"
#include "platform/CriticalSection.h"
#include "platform/WorkerThread.h"

class ByteStream;

// What a reverse connector hands its connections to: the pending table, where a call takes
// its place before it dials, as a listener does before it accepts.
class OutgoingAdmission {
public:
    virtual ~OutgoingAdmission() {}
    // Any thread: reserves a pending place; false once the server is stopping.
    virtual bool ReservePlace() = 0;
    // Gives back a reserved place that is not used (the call failed).
    virtual void ReleasePlace() = 0;
    // Takes ownership of the stream, which is about to be greeted, into the reserved place.
    virtual void AdmitOutgoing(ByteStream* stream) = 0;
};

// The repeater's identification block: "ID:" and the number, padded with zero bytes.
const int32 RepeaterIdSize = 250;
void WriteRepeaterId(uint32 id, uint8 block[RepeaterIdSize]);

// Calls a listening viewer (or a repeater) on its own thread. With keepTrying it calls again
// whenever the connection ends or cannot be made, after a pause that doubles from
// FirstRetryPauseMs to LastRetryPauseMs, until told to stop; a connection that served for at
// least LastRetryPauseMs starts the pauses over. Without it, it makes one attempt.
class ReverseConnector : public WorkerThread {
public:
    // admission must stay until RequestStop has returned. withRepeaterId sends the repeater's
    // block first.
    ReverseConnector(OutgoingAdmission* admission, const ViewerAddress& address,
                     bool keepTrying, bool withRepeaterId, uint32 repeaterId,
                     NameResolver resolver = SocketResolveIPv4);

    virtual uint32 Run();

    // Any thread: the thread ends within about StopCheckMs (its connection, once handed over,
    // is the server's to end). A connection still being set up is shut down, so that a write
    // to a peer that does not read cannot hold the thread.
    void RequestStop();
    // True once Run has returned.
    bool Finished() const { return finished.Get(); }

    static const uint32 ConnectTimeoutMs = 10000;
    static const uint32 FirstRetryPauseMs = 1000;
    static const uint32 LastRetryPauseMs = 60000;

private:
    // True when a connection was made and handed over; *servedMs says how long it lasted.
    bool ConnectOnce(uint32* servedMs);
    // False when a stop came first.
    bool Pause(uint32 ms);
    void SetSettingUp(ByteStream* stream);

    OutgoingAdmission* admission;
    ViewerAddress address;
    bool keepTrying;
    bool withRepeaterId;
    uint32 repeaterId;
    NameResolver resolver;
    AtomicFlag stopRequested;
    Signal stopSignal;  // set with stopRequested, for the pauses
    AtomicFlag finished;
    CriticalSection lock;  // guards settingUp
    ByteStream* settingUp;  // the connection until it is handed over; null otherwise
};

#endif
