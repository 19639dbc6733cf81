#ifndef VTS_RFB_SERVERHANDSHAKE_H
#define VTS_RFB_SERVERHANDSHAKE_H

#include "platform/Types.h"
#include "rfb/RfbMessages.h"

class AuthThrottle;
class ByteStream;

// The server's side of the RFB 3.3 handshake up to ClientInit, as a machine that never waits:
// it sends what each step sends and then says how many bytes the next step needs; whoever
// drives it (one thread for every pending connection) waits for the stream, receives at most
// that many bytes and feeds them in. Whatever the viewer sends after ClientInit stays in the
// stream for the message loop.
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

    enum Step {
        NotStarted,
        ReadingVersion,
        ReadingResponse,
        ReadingClientInit,
        Complete,
        Failed
    };

    // stream is not owned and must outlive the handshake. throttle may be null (no
    // throttling); rfbProtocol greets with the standard version text instead of our own.
    ServerHandshake(ByteStream* stream, AuthThrottle* throttle, bool rfbProtocol);
    // Wipes what is left of the password and the challenge.
    ~ServerHandshake();

    // Sends the greeting; nowMs starts the first step's deadline. False: failed.
    bool Start(uint32 nowMs);
    // The bytes the current step still needs (0 when it needs none: complete or failed).
    uint32 Wanted() const;
    // At most Wanted() bytes that arrived; runs the step once its message is whole. False
    // when the handshake failed (the reason is logged); the connection is then to be closed.
    bool Feed(const uint8* bytes, uint32 length, uint32 nowMs);
    // Whether the current step's deadline has passed at nowMs.
    bool Expired(uint32 nowMs) const;
    // The milliseconds until the current step's deadline at nowMs (0 when passed).
    uint32 MsLeft(uint32 nowMs) const;

    Step CurrentStep() const { return step; }
    // What the log says when the current step's message does not arrive (its deadline
    // passed, or the stream ended); null when no message is awaited.
    const char* ReadFailureText() const;
    // The viewer's shared flag from ClientInit (not used: the connection limit decides).
    bool SharedFlag() const { return sharedFlag; }

private:
    ServerHandshake(const ServerHandshake&);
    ServerHandshake& operator=(const ServerHandshake&);

    bool Fail(const char* why);
    void Begin(Step next, uint32 size, uint32 limitMs, uint32 nowMs);
    bool SendUint32(uint32 value);
    bool AfterVersion(uint32 nowMs);
    bool AfterResponse(uint32 nowMs);

    ByteStream* stream;
    AuthThrottle* throttle;
    bool rfbProtocol;
    Step step;
    uint8 message[RfbChallengeSize];  // the step's message as it arrives
    uint32 size;                      // its full size
    uint32 used;
    uint32 stepStart;
    uint32 stepLimit;
    uint8 challenge[RfbChallengeSize];
    char password[9];
    char address[16];
    bool sharedFlag;
};

#endif
