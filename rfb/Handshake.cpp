#include "rfb/ClientConnection.h"

#include "auth/AuthThrottle.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "net/BlockingReads.h"
#include "net/TcpSocket.h"
#include "platform/DebugLog.h"
#include "rfb/ClientOwner.h"
#include "rfb/RfbMessages.h"
#include "screen/ClientBuffer.h"
#include "screen/ScreenGrabber.h"

#include <cstdio>
#include <cstring>

bool ClientConnection::SendUint32(uint32 value)
{
    uint8 wire[4];
    WriteBigEndian32(wire, value);
    return socket->SendAll(wire, sizeof wire);
}

namespace {

void LogRefusal(const char* address, const AuthThrottle::Refusal& refusal)
{
    if (AuthThrottle::WorthLogging(refusal)) {
        DebugLog(LogRefused, "%s refused after %u failed authentications (%u ms left, %u attempts "
                 "refused)\n", address, refusal.failures, refusal.remainingMs, refusal.refused);
    }
}

}  // namespace

bool ClientConnection::Handshake(bool rfbProtocol)
{
    // A connection without a client buffer cannot serve anyone.
    if (buffer == 0) {
        return false;
    }

    char version[RfbVersionSize + 1];
    if (rfbProtocol) {
        std::sprintf(version, "RFB %03d.%03d\n", 3, 3);
    } else {
        std::sprintf(version, "VTP %03d.%03d\n", 1, 1);
    }
    if (!socket->SendAll(version, RfbVersionSize)) {
        DebugLog("Writing protocol version");
        return false;
    }

    // Whatever version the viewer names, it gets RFB 3.3.
    uint8 clientVersion[RfbVersionSize];
    if (!ReceiveWithin(clientVersion, RfbVersionSize, ConnectionReceiveTimeoutMs)) {
        DebugLog("Reading client protocol version");
        return false;
    }

    // Refused viewers are closed before they learn the security type.
    char address[AuthThrottle::AddressSize];
    AuthThrottle::AddressFromText(socket->PeerAddressText().text, address);
    AuthThrottle::Refusal refusal;
    if (authThrottle != 0 && authThrottle->IsRefused(address, &refusal)) {
        LogRefusal(address, refusal);
        return false;
    }
    char password[9];
    std::memset(password, 0, sizeof password);
    const char* unusable = 0;
    const uint32 passwordLength = PasswordStore::ReadPassword(password, sizeof password, &unusable);
    // A value that is there but cannot be used keeps everyone out until it is replaced.
    if (unusable != 0) {
        DebugLog(LogFailure, "%s: %s refused\n", unusable, address);
        return false;
    }
    bool resultSent;
    if (passwordLength == 0) {
        resultSent = SendUint32(RfbSecurityNone);
    } else {
        if (!SendUint32(RfbSecurityVncAuth)) {
            std::memset(password, 0, sizeof password);
            DebugLog("Writing auth-required message");
            return false;
        }
        uint8 challenge[RfbChallengeSize];
        // A challenge the random source could not make must not be sent.
        if (!MakeChallenge(challenge) || !socket->SendAll(challenge, RfbChallengeSize)) {
            std::memset(password, 0, sizeof password);
            DebugLog("Writing challenge message");
            return false;
        }
        uint8 response[RfbChallengeSize];
        // A person may be typing the password now.
        if (!ReceiveWithin(response, RfbChallengeSize, ChallengeResponseLimitMs)) {
            std::memset(password, 0, sizeof password);
            DebugLog("Reading challange response");
            return false;
        }
        EncryptChallenge(challenge, password);
        std::memset(password, 0, sizeof password);
        bool right = true;
        for (int32 i = 0; i < RfbChallengeSize && right; ++i) {
            right = challenge[i] == response[i];
        }
        // Judged and counted in one step, so that parallel guesses from one address are
        // refused as soon as the limit is reached; a refused response learns nothing.
        refusal.remainingMs = 0;
        const AuthThrottle::Verdict verdict =
            authThrottle != 0 ? authThrottle->Judge(address, right, &refusal)
                              : (right ? AuthThrottle::Admitted : AuthThrottle::Failed);
        if (verdict != AuthThrottle::Admitted) {
            if (verdict == AuthThrottle::Refused) {
                LogRefusal(address, refusal);
            } else {
                DebugLog(LogFailure, "authentication failed\n");
                if (refusal.remainingMs > 0) {
                    DebugLog(LogRefused, "%s: %u failed authentications, refused for %u ms\n",
                             address, refusal.failures, refusal.remainingMs);
                }
            }
            SendUint32(RfbSecurityResultFailed);
            return false;
        }
        resultSent = SendUint32(RfbSecurityResultOk);
    }
    if (!resultSent) {
        DebugLog("Writing NoAuth");
        return false;
    }

    // The shared-flag is not used: the connection limit decides who stays.
    uint8 sharedFlag;
    if (!ReceiveWithin(&sharedFlag, 1, ConnectionReceiveTimeoutMs)) {
        DebugLog("Reading client init msg");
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

    // Served from the start, the connection is admitted (or refused) before ServerInit goes
    // out: a viewer that has ServerInit is registered, as when the listener admitted it. A
    // refused one still gets ServerInit and is then closed, as a full server without hold-off
    // does.
    const bool admitted = !servedFromStart || owner->AdmitClient(this);

    // A failed send here shows up as the message loop's first failed read.
    uint8 head[RfbServerInitHeadSize];
    WriteBigEndian16(head, header.framebufferWidth);
    WriteBigEndian16(head + 2, header.framebufferHeight);
    WritePixelFormat(header.format, head + 4);
    WriteBigEndian32(head + 20, header.nameLength);
    socket->SendAll(head, sizeof head);
    socket->SendAll(grabber->DesktopName(), RfbDesktopNameSize);
    return admitted;
}
