#ifndef VTS_NET_STATICFILERESPONSE_H
#define VTS_NET_STATICFILERESPONSE_H

#include "platform/StaticFile.h"
#include "platform/Types.h"

class ByteStream;

// The answer to one plain HTTP request for a file under the web folder, sent in pieces as the
// stream's socket takes them so that whoever drives it never waits on the peer: a thread that
// serves many connections calls Continue whenever it comes round. The head is one of 200
// (the file follows, unless the request was HEAD), 400, 403, 404 or 405, always with
// Content-Length and "Connection: close": the connection ends after the answer.
// Used by one thread at a time.
class StaticFileResponse {
public:
    enum { PieceSize = 2048, PiecesPerTurn = 32, MaxHeadSize = 320 };
    enum Progress { Sending, Done, Failed };

    StaticFileResponse();
    ~StaticFileResponse();

    // Prepares the answer to a whole request head (request line, headers, empty line), for
    // files under root.
    void Start(const char* head, uint32 length, const wchar_t* root);
    int32 Status() const { return status; }
    const char* Path() const { return path; }

    // Sends what out takes now without waiting; Done once the whole answer went out.
    Progress Continue(ByteStream& out);

private:
    StaticFileResponse(const StaticFileResponse&);
    StaticFileResponse& operator=(const StaticFileResponse&);

    void WriteHead(const char* contentType, uint32 contentLength);

    int32 status;
    char path[256];
    char head[MaxHeadSize];
    uint32 headSize;
    bool headSent;
    // The body: the file's bytes still to send, or the short error text.
    StaticFileHandle file;
    uint32 fileLeft;
    const char* errorBody;
    uint32 errorBodyLeft;
    uint8* piece;
};

#endif
