#include "rfb/ClientConnection.h"

#include "net/BlockingReads.h"
#include "platform/DebugLog.h"
#include "rfb/ClientOwner.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/ScreenGrabber.h"

#include <new>

const int32 ClientConnection::ChallengeResponseLimitMs;

ClientConnection::ClientConnection(ByteStream* socket, ChangeWatcher* watcher, ClientOwner* owner)
    : WorkerThread(0),
      // Set from the start rather than when the loop starts, so that a stop stored between
      // admission and the thread's first step is not overwritten.
      running(true),
      colourMapPending(true),
      reportedChangesOnly(false),
      disconnectSeconds(0),
      authThrottle(0),
      watcher(watcher),
      grabber(watcher->Grabber()),
      socket(socket),
      servedFromStart(false),
      greetRfb(false),
      buffer(0),
      owner(owner),
      updateRequested(false),
      checkDue(false),
      seenGeneration(0),
      pollingBefore(true),
      ignoreInput(false),
      ignoreKeyboard(false),
      clipboard(0),
      receiveError(0)
{
}

ClientConnection::~ClientConnection()
{
    // The viewer must see the connection close before anything else goes away.
    delete socket;
    socket = 0;
    delete buffer;
    buffer = 0;
}

bool ClientConnection::CreateBuffer()
{
    if (buffer == 0) {
        buffer = new (std::nothrow) ClientBuffer(grabber);
    }
    return buffer != 0;
}

void ClientConnection::SetIgnoreInput(bool ignore)
{
    ignoreInput.Set(ignore);
}

void ClientConnection::SetIgnoreKeyboard(bool ignore)
{
    ignoreKeyboard.Set(ignore);
}

void ClientConnection::ServeFromStart(bool rfbProtocol)
{
    servedFromStart = true;
    greetRfb = rfbProtocol;
}

void ClientConnection::Stop()
{
    running.Set(false);
    socket->Shutdown();
}

void ClientConnection::AllowZrle(bool allow)
{
    if (buffer != 0) {
        buffer->AllowZrle(allow);
    }
}

uint32 ClientConnection::Run()
{
    if (servedFromStart) {
        bool admitted = BlockingOpen(socket, ConnectionReceiveTimeoutMs);
        if (!admitted) {
            DebugLog(LogRefused, "stream could not be opened\n");
        } else {
            // The handshake asks the owner for admission before it sends ServerInit.
            admitted = owner->HoldOff(this) && Handshake(greetRfb);
        }
        // Destroys this object when it is not admitted: nothing of it may be touched then.
        if (!admitted) {
            owner->DiscardClient(this);
            return 0;
        }
    }
    MessageLoop();
    // Destroys this object: nothing of it may be touched afterwards.
    owner->RemoveClient(this);
    return 0;
}

bool ClientConnection::ReceiveExact(void* buffer, int32 length, int32 timeoutMs)
{
    return BlockingReceive(socket, buffer, length, timeoutMs, false, &receiveError);
}

bool ClientConnection::ReceiveWithin(void* buffer, int32 length, int32 limitMs)
{
    return BlockingReceive(socket, buffer, length, limitMs, true, &receiveError);
}
