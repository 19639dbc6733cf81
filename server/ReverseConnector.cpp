#include "server/ReverseConnector.h"

#include "net/TcpSocket.h"
#include "platform/BoundedFormat.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "server/SessionEndNotice.h"

#include <cstring>
#include <new>

void WriteRepeaterId(uint32 id, uint8 block[RepeaterIdSize])
{
    std::memset(block, 0, RepeaterIdSize);
    char text[16];
    FormatBounded(text, sizeof text, "ID:%u", static_cast<unsigned>(id));
    std::memcpy(block, text, std::strlen(text));
}

ReverseConnector::ReverseConnector(OutgoingAdmission* admission, const ViewerAddress& address,
                                   bool keepTrying, bool withRepeaterId, uint32 repeaterId,
                                   NameResolver resolver)
    : WorkerThread(0), admission(admission), address(address), keepTrying(keepTrying),
      withRepeaterId(withRepeaterId), repeaterId(repeaterId), resolver(resolver),
      stopRequested(false),
      finished(false), settingUp(0)
{
}

void ReverseConnector::RequestStop()
{
    ScopedLock guard(&lock);
    stopRequested.Set(true);
    stopSignal.Set();
    if (settingUp != 0) {
        settingUp->Shutdown();
    }
}

void ReverseConnector::SetSettingUp(ByteStream* stream)
{
    ScopedLock guard(&lock);
    settingUp = stream;
    // A stop that came just before must still reach the stream.
    if (stream != 0 && stopRequested.Get()) {
        stream->Shutdown();
    }
}

uint32 ReverseConnector::Run()
{
    uint32 pauseMs = FirstRetryPauseMs;
    while (!stopRequested.Get()) {
        uint32 servedMs = 0;
        if (ConnectOnce(&servedMs) && servedMs >= LastRetryPauseMs) {
            pauseMs = FirstRetryPauseMs;
        }
        if (!keepTrying || stopRequested.Get()) {
            break;
        }
        DebugLog(LogInfo, "calling %s:%u again in %u s\n", address.host,
                 static_cast<unsigned>(address.port), static_cast<unsigned>(pauseMs / 1000));
        if (!Pause(pauseMs)) {
            break;
        }
        pauseMs = pauseMs * 2 > LastRetryPauseMs ? LastRetryPauseMs : pauseMs * 2;
    }
    finished.Set(true);
    return 0;
}

bool ReverseConnector::ConnectOnce(uint32* servedMs)
{
    DebugLog(LogInfo, "calling viewer at %s:%u\n", address.host,
             static_cast<unsigned>(address.port));
    // The place first: a call that has connected is never turned away for want of one.
    if (!admission->ReservePlace()) {
        return false;
    }
    OutgoingFailure failure = OutgoingNoFailure;
    TcpSocket* socket =
        ConnectToViewer(address, ConnectTimeoutMs, &stopRequested, &failure, resolver);
    if (socket == 0) {
        admission->ReleasePlace();
        DebugLog(LogRefused, "calling viewer at %s:%u: %s\n", address.host,
                 static_cast<unsigned>(address.port), OutgoingFailureText(failure));
        return false;
    }
    if (withRepeaterId) {
        uint8 block[RepeaterIdSize];
        WriteRepeaterId(repeaterId, block);
        SetSettingUp(socket);
        const bool sent = socket->SendAll(block, RepeaterIdSize);
        SetSettingUp(0);
        if (!sent || stopRequested.Get()) {
            DebugLog(LogRefused, "calling viewer at %s:%u: repeater id not sent\n",
                     address.host, static_cast<unsigned>(address.port));
            delete socket;
            admission->ReleasePlace();
            return false;
        }
    }
    SessionEndNotice* notice = SessionEndNotice::Create();
    NotifyingStream* stream = notice == 0 ? 0 : new (std::nothrow) NotifyingStream(socket, notice);
    if (stream == 0) {
        DebugLog(LogFailure, "calling viewer at %s:%u: out of memory\n", address.host,
                 static_cast<unsigned>(address.port));
        delete socket;
        if (notice != 0) {
            notice->Release();
        }
        admission->ReleasePlace();
        return false;
    }
    DebugLog(LogInfo, "connected to viewer at %s:%u\n", address.host,
             static_cast<unsigned>(address.port));
    const uint32 start = TickCountMs();
    {
        // Under the lock RequestStop takes: once a stop has been requested no connector is
        // inside the admission or enters it, so the server may go away after its wait.
        ScopedLock guard(&lock);
        if (stopRequested.Get()) {
            delete stream;
            notice->Release();
            admission->ReleasePlace();
            return false;
        }
        admission->AdmitOutgoing(stream);
    }
    // Only a keeping connector waits: the next call must not come while this one serves.
    while (keepTrying && !notice->Ended() && !stopRequested.Get()) {
        SleepMs(StopCheckMs);
    }
    *servedMs = TickCountMs() - start;
    if (notice->Ended()) {
        DebugLog(LogInfo, "connection to viewer at %s:%u ended\n", address.host,
                 static_cast<unsigned>(address.port));
    }
    notice->Release();
    return true;
}

bool ReverseConnector::Pause(uint32 ms)
{
    // A stop sets the signal: the pause ends at once rather than at its next look.
    const uint32 start = TickCountMs();
    for (;;) {
        if (stopRequested.Get()) {
            return false;
        }
        const uint32 elapsed = TickCountMs() - start;
        if (elapsed >= ms) {
            return true;
        }
        stopSignal.Wait(ms - elapsed);
    }
}
