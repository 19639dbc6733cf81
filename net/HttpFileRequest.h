#ifndef VTS_NET_HTTPFILEREQUEST_H
#define VTS_NET_HTTPFILEREQUEST_H

#include "platform/Types.h"

// A plain HTTP/1.x request for a static file on the WebSocket port: the request line read
// from a whole request head, and the file it names made safe to look up under the web
// folder. Over plain buffers; a value used by one thread.
//
// The path is percent-decoded and must stay inside the folder: a segment "." or "..", a
// backslash, a colon, a NUL or another control character, a byte beyond ASCII, or an empty
// segment refuses it. "/" names vnc.html; another path ending in "/" names a folder, which is
// never listed. A query or fragment after the path is ignored.
class HttpFileRequest {
public:
    enum {
        Ok = 200,
        BadRequest = 400,
        Forbidden = 403,
        NotFound = 404,
        MethodNotAllowed = 405
    };
    // The longest relative path looked up, its terminating zero included.
    enum { MaxPathSize = 256 };

    HttpFileRequest();

    // True when head (request line, headers, the empty line) asks for a WebSocket: it has an
    // Upgrade header. Such a request is the upgrade's, not a file's.
    static bool AsksForUpgrade(const char* head, uint32 length);

    // Reads the request line of head; Status tells the outcome.
    void Parse(const char* head, uint32 length);

    int32 Status() const { return status; }
    bool IsHead() const { return isHead; }
    // With Status Ok: the file relative to the web folder, '/' between segments.
    const char* Path() const { return path; }

private:
    bool DecodePath(const char* target, uint32 length);

    int32 status;
    bool isHead;
    char path[MaxPathSize];
};

#endif
