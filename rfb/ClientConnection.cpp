#include "rfb/ClientConnection.h"

#include "net/ByteStream.h"
#include "platform/DebugLog.h"
#include "rfb/ClientOwner.h"
#include "rfb/CutText.h"
#include "screen/ChangeWatcher.h"
#include "screen/ClientBuffer.h"
#include "screen/CursorShape.h"
#include "screen/ScreenGrabber.h"

#include <new>

ClientConnection::ClientConnection(ByteStream* socket, ChangeWatcher* watcher, ClientOwner* owner,
                                   const ConnectionSettings& settings)
    : WorkerThread(0),
      // Set from the start rather than when the loop starts, so that a stop stored between
      // admission and the thread's first step is not overwritten.
      running(true),
      colourMapPending(true),
      reportedChangesOnly(false),
      watcher(watcher),
      grabber(watcher->Grabber()),
      socket(socket),
      settings(settings),
      buffer(0),
      owner(owner),
      updateRequested(false),
      checkDue(false),
      seenGeneration(0),
      pollingBefore(true),
      ignoreInput(settings.ignoreInput),
      ignoreKeyboard(settings.ignoreKeyboard),
      parser(MaxCutTextLength),
      keys(0),
      pointer(0),
      encodingSelected(false),
      lastQueued(0),
      takenAtStart(0),
      queueSince(0),
      queueCheckedAt(0),
      awaitingViewer(false),
      sentAt(0),
      lastCheck(0),
      waker(SocketNone),
      wakerArmed(false),
      fenceAnnounced(false),
      continuousAnnounced(false),
      cursorSeen(0),
      cursorShape(0),
      pseudoBytes(0),
      pseudoSize(0),
      pseudoCount(0),
      screenWidth(0),
      screenHeight(0),
      sizeSerial(0),
      sizeRectSize(0)
{
}

ClientConnection::~ClientConnection()
{
    // The viewer must see the connection close before anything else goes away.
    delete socket;
    socket = 0;
    delete buffer;
    buffer = 0;
    delete cursorShape;
    delete[] pseudoBytes;
}

bool ClientConnection::Prepare()
{
    // A connection without a thread could never end and remove itself.
    if (ThreadId() == 0) {
        DebugLog(LogFailure, "cannot set up connection, refused\n");
        return false;
    }
    if (buffer == 0) {
        buffer = new (std::nothrow) ClientBuffer(grabber);
    }
    if (buffer == 0) {
        DebugLog(LogFailure, "cannot set up connection, refused\n");
        return false;
    }
    buffer->AllowZrle(settings.zrleAllowed);
    // The size the viewer is told in ServerInit, which is sent after this, is this one or a
    // newer one: a newer one is then told again, as a size change.
    watcher->ScreenSize(&sizeSerial, &screenWidth, &screenHeight);
    if ((screenWidth != buffer->ScreenWidth() || screenHeight != buffer->ScreenHeight()) &&
        !buffer->Resize(screenWidth, screenHeight)) {
        DebugLog(LogFailure, "cannot set up connection, refused\n");
        return false;
    }
    ServerInitHeader header;
    grabber->GetServerInit(&header);
    if (header.format.trueColour != 0) {
        colourMapPending.Set(false);
    }
    // Until SetPixelFormat the viewer gets the screen's own format.
    if (!buffer->SetClientFormat(header.format)) {
        DebugLog(LogFailure, "remote pixel format invalid\n");
        return false;
    }
    // Without a bitmap every capture is empty: the viewer would never see the screen.
    if (!grabber->HasBitmap()) {
        DebugLog(LogFailure, "screen cannot be captured\n");
        return false;
    }
    return true;
}

void ClientConnection::SetIgnoreInput(bool ignore)
{
    ignoreInput.Set(ignore);
}

void ClientConnection::Stop()
{
    running.Set(false);
    socket->Shutdown();
}

uint32 ClientConnection::Run()
{
    // Until now (ServerInit) nothing was allowed to wait on the viewer.
    socket->SetSendStallLimitMs(settings.sendStallLimitMs);
    MessageLoop();
    // Destroys this object: nothing of it may be touched afterwards.
    owner->RemoveClient(this);
    return 0;
}
