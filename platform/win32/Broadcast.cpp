#include <windows.h>

#include "platform/Broadcast.h"

namespace {

// Registered on first use and kept for the run. Two threads racing to register get the same
// identifier, since the platform keys it by name.
volatile LONG clientConnectedMessage = 0;

UINT ClientConnectedMessage()
{
    LONG message = clientConnectedMessage;
    if (message == 0) {
        message = static_cast<LONG>(RegisterWindowMessageW(L"WM_VTS_ClientConnected"));
        InterlockedExchange(&clientConnectedMessage, message);
    }
    return static_cast<UINT>(message);
}

}  // namespace

void PlatformBroadcastClientConnected(bool connected)
{
    UINT message = ClientConnectedMessage();
    // A failed registration yields 0; broadcasting WM_NULL would tell nobody anything.
    if (message == 0)
        return;
    PostMessageW(HWND_BROADCAST, message, connected ? 1 : 0, 0);
}

void PlatformSetBroadcastSink(BroadcastSink)
{
}
