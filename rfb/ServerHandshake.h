#ifndef VTS_RFB_SERVERHANDSHAKE_H
#define VTS_RFB_SERVERHANDSHAKE_H

#include "platform/Types.h"
#include "rfb/RfbMessages.h"

class AccessQuestions;
class AuthThrottle;
class ByteStream;
class GuessPacer;

// Whether the handshake asks for encryption (the server's -tls).
enum HandshakeEncryption {
    EncryptionOff,       // RFB 3.3 (or our own greeting) as ever
    EncryptionRequired,  // RFB 3.8 with VeNCrypt X.509 only; a 3.3 viewer is refused
    EncryptionOptional   // RFB 3.8 with VeNCrypt beside the plain type; 3.3 served as ever
};

// How one connection's handshake secures itself; what is not given is not used.
struct HandshakeSecurity {
    HandshakeSecurity()
        : encryption(EncryptionOff), transportEncrypted(false), pacer(0), questions(0)
    {
    }

    HandshakeEncryption encryption;
    // The connection came in over TLS already (wss://): VNC authentication or None is offered
    // as it stands, without VeNCrypt.
    bool transportEncrypted;
    // Paces wrong answers over all addresses; null: judged at once.
    GuessPacer* pacer;
    // Asks the local user before an authenticated viewer is let in (-q); null: nobody asked.
    AccessQuestions* questions;
};

// The server's side of the RFB handshake up to ClientInit, as a machine that never waits: it
// sends what each step sends and then says how many bytes the next step needs; whoever drives
// it (one thread for every pending connection) waits for the stream, receives at most that
// many bytes and feeds them in. Whatever the viewer sends after ClientInit stays in the stream
// for the message loop.
//
// Without encryption it speaks RFB 3.3. With it, it greets RFB 3.8 and speaks 3.3, 3.7 or 3.8
// as the viewer answers; VeNCrypt stops at AwaitingTls, where the owner puts TLS over the
// stream and hands the new one back (UseStream); once that is ready the handshake goes on
// inside it. Some steps wait for something other than bytes (the TLS handshake, the pace of
// wrong answers, the local user's answer, a failed viewer's wait before its close): the owner
// calls Resume for them, at the latest MsLeft after the last call.
//
// Every step has a deadline for its whole message, counted from when the step began, so a
// peer trickling bytes holds the connection no longer than that; a person typing the password
// has ChallengeResponseLimitMs. ServerInit is not part of it: it goes out on admission.
class ServerHandshake {
public:
    // The limit for each message before ServerInit, but the challenge response.
    static const uint32 MessageLimitMs = 5000;
    // The longest a viewer may take to answer the authentication challenge: long enough for a
    // person to type the password after the viewer has asked for it.
    static const uint32 ChallengeResponseLimitMs = 60000;
    // The longest a wrong answer waits for its turn to be judged before it is dropped.
    static const uint32 JudgingLimitMs = 30000;

    enum Step {
        NotStarted,
        ReadingVersion,
        ReadingSecurityType,      // 3.7 and 3.8: the viewer's choice from the list
        ReadingVenCryptVersion,
        ReadingVenCryptSubtype,
        AwaitingTls,              // the owner is to call UseStream with a TLS stream
        TlsHandshaking,           // until the new stream is Ready
        ReadingResponse,
        Judging,                  // a wrong answer waits for its turn
        AwaitingAnswer,           // the local user is asked
        ReadingClientInit,
        Lingering,                // failed; held a while before the close
        Complete,
        Failed
    };

    // stream is not owned and must outlive the handshake (or its replacement by UseStream).
    // throttle may be null (no throttling); rfbProtocol greets with the standard version text
    // instead of our own.
    ServerHandshake(ByteStream* stream, AuthThrottle* throttle, bool rfbProtocol,
                    const HandshakeSecurity& security = HandshakeSecurity());
    // Wipes what is left of the passwords and the challenge.
    ~ServerHandshake();

    // Sends the greeting; nowMs starts the first step's deadline. False: failed.
    bool Start(uint32 nowMs);
    // Before Start: whether the stream came in encrypted already (wss://), which a stack that
    // tells TLS from plain by the first byte knows only once it is ready.
    void SetTransportEncrypted(bool encrypted) { security.transportEncrypted = encrypted; }
    // The bytes the current step still needs (0 when it needs none).
    uint32 Wanted() const;
    // Whether the owner is to wait for the stream to become readable: bytes are wanted, or
    // the TLS handshake below is going on.
    bool WaitsForStream() const { return Wanted() > 0 || step == TlsHandshaking; }
    // At most Wanted() bytes that arrived; runs the step once its message is whole. False
    // when the handshake failed (the reason is logged); the connection is then to be closed.
    bool Feed(const uint8* bytes, uint32 length, uint32 nowMs);
    // At AwaitingTls: the stream to go on with (a TLS stream over the old one, which it owns
    // now). Null: no TLS could be had, the handshake fails.
    bool UseStream(ByteStream* tlsStream, uint32 nowMs);
    // Goes on with a step that waits for something other than bytes, if it can at nowMs.
    // False when the handshake failed or its failed viewer's wait is over.
    bool Resume(uint32 nowMs);
    // Whether the current step's deadline has passed at nowMs (steps Resume ends itself
    // excepted).
    bool Expired(uint32 nowMs) const;
    // The milliseconds until the current step's deadline, or until Resume should look
    // again, at nowMs (0 when passed).
    uint32 MsLeft(uint32 nowMs) const;

    Step CurrentStep() const { return step; }
    // What the log says when the current step's message does not arrive (its deadline
    // passed, or the stream ended); null when no message is awaited.
    const char* ReadFailureText() const;
    // The viewer's shared flag from ClientInit (not used: the connection limit decides).
    bool SharedFlag() const { return sharedFlag; }
    // The viewer authenticated with the view-only password.
    bool ViewOnly() const { return viewOnly; }
    // The RFB minor version spoken with the viewer: 3, 7 or 8.
    uint32 MinorVersion() const { return minor; }

private:
    ServerHandshake(const ServerHandshake&);
    ServerHandshake& operator=(const ServerHandshake&);

    bool Fail(const char* why);
    void Begin(Step next, uint32 size, uint32 limitMs, uint32 nowMs);
    bool SendUint32(uint32 value);
    bool SendUint8(uint8 value);
    bool SendReason(const char* reason);
    // No security type for the viewer, and why; the handshake fails.
    bool FailSecurityList(const char* reason);
    // A failed SecurityResult, with its reason in 3.8.
    void SendFailedResult(const char* reason);
    bool ReadPasswords();
    bool AfterVersion(uint32 nowMs);
    bool OfferSecurity(uint32 nowMs);
    bool AfterSecurityType(uint32 nowMs);
    bool AfterVenCryptVersion(uint32 nowMs);
    bool AfterVenCryptSubtype(uint32 nowMs);
    bool SendChallenge(uint32 nowMs);
    bool AfterResponse(uint32 nowMs);
    bool JudgeFailure(uint32 nowMs);
    // Authentication has succeeded (or was none): the user's question, SecurityResult and
    // ClientInit as the version has them.
    bool AfterAuthenticated(uint32 nowMs);
    bool SecurityAccepted(uint32 nowMs);
    bool AfterClientInit(uint32 nowMs);
    bool Ask(uint32 nowMs);
    bool AfterAnswer(bool accepted, uint32 nowMs);

    ByteStream* stream;
    AuthThrottle* throttle;
    bool rfbProtocol;
    HandshakeSecurity security;
    Step step;
    uint8 message[RfbChallengeSize];  // the step's message as it arrives
    uint32 size;                      // its full size
    uint32 used;
    uint32 stepStart;
    uint32 stepLimit;
    uint32 minor;
    uint32 offered[2];        // the security types offered (3.7 and 3.8)
    uint32 offeredCount;
    uint32 subtype;           // the VeNCrypt subtype chosen; 0: none
    bool resultDue;           // whether the security part ends with a SecurityResult
    uint32 questionId;        // the open question to the local user; 0: none
    uint32 judgingSince;      // when a wrong answer arrived
    uint8 challenge[RfbChallengeSize];
    char password[9];
    char viewPassword[9];
    char address[16];
    bool sharedFlag;
    bool viewOnly;
};

#endif
