#include "net/StaticFileResponse.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "net/ByteStream.h"
#include "net/ContentTypes.h"
#include "net/HttpFileRequest.h"
#include "platform/BoundedFormat.h"
#include "platform/Socket.h"

namespace {

const char* ReasonOf(int32 status)
{
    switch (status) {
    case HttpFileRequest::Ok:
        return "OK";
    case HttpFileRequest::Forbidden:
        return "Forbidden";
    case HttpFileRequest::NotFound:
        return "Not Found";
    case HttpFileRequest::MethodNotAllowed:
        return "Method Not Allowed";
    default:
        return "Bad Request";
    }
}

const char* ErrorBodyOf(int32 status)
{
    switch (status) {
    case HttpFileRequest::Forbidden:
        return "403 Forbidden\n";
    case HttpFileRequest::NotFound:
        return "404 Not Found\n";
    case HttpFileRequest::MethodNotAllowed:
        return "405 Method Not Allowed\n";
    default:
        return "400 Bad Request\n";
    }
}

}  // namespace

StaticFileResponse::StaticFileResponse()
    : status(HttpFileRequest::BadRequest), headSize(0), headSent(false), file(0), fileLeft(0),
      errorBody(0), errorBodyLeft(0), piece(0)
{
    path[0] = '\0';
    head[0] = '\0';
}

StaticFileResponse::~StaticFileResponse()
{
    StaticFileClose(file);
    delete[] piece;
}

void StaticFileResponse::WriteHead(const char* contentType, uint32 contentLength)
{
    const bool whole = FormatBounded(
        head, sizeof head,
        "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %u\r\n%s"
        "Cache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
        static_cast<int>(status), ReasonOf(status), contentType,
        static_cast<unsigned>(contentLength),
        status == HttpFileRequest::MethodNotAllowed ? "Allow: GET, HEAD\r\n" : "");
    headSize = whole ? static_cast<uint32>(std::strlen(head)) : 0;
}

void StaticFileResponse::Start(const char* requestHead, uint32 length, const wchar_t* root)
{
    HttpFileRequest request;
    request.Parse(requestHead, length);
    status = request.Status();
    if (status == HttpFileRequest::Ok) {
        std::strncpy(path, request.Path(), sizeof path - 1);
        path[sizeof path - 1] = '\0';
        uint32 size = 0;
        switch (StaticFileOpen(root, path, &file, &size)) {
        case StaticFileOpened:
            piece = new (std::nothrow) uint8[PieceSize];
            if (piece == 0) {
                StaticFileClose(file);
                file = 0;
                status = HttpFileRequest::NotFound;
                break;
            }
            WriteHead(ContentTypeOf(path), size);
            fileLeft = request.IsHead() ? 0 : size;
            return;
        case StaticFileMissing:
            status = HttpFileRequest::NotFound;
            break;
        case StaticFileRefused:
            status = HttpFileRequest::Forbidden;
            break;
        }
    }
    errorBody = ErrorBodyOf(status);
    const uint32 bodySize = static_cast<uint32>(std::strlen(errorBody));
    WriteHead("text/plain; charset=utf-8", bodySize);
    errorBodyLeft = request.IsHead() ? 0 : bodySize;
}

StaticFileResponse::Progress StaticFileResponse::Continue(ByteStream& out)
{
    if (headSize == 0) {
        return Failed;
    }
    for (int32 turn = 0; turn < PiecesPerTurn; ++turn) {
        if (headSent && fileLeft == 0 && errorBodyLeft == 0) {
            return Done;
        }
        // A piece goes out only when the socket has room, so that the send never waits.
        const int32 writable = SocketWaitWritable(out.Handle(), 0);
        if (writable < 0) {
            return Failed;
        }
        if (writable == 0) {
            return Sending;
        }
        if (!headSent) {
            if (!out.SendAll(head, static_cast<int32>(headSize))) {
                return Failed;
            }
            headSent = true;
        } else if (errorBodyLeft > 0) {
            if (!out.SendAll(errorBody, static_cast<int32>(errorBodyLeft))) {
                return Failed;
            }
            errorBodyLeft = 0;
        } else {
            const int32 want =
                fileLeft < static_cast<uint32>(PieceSize) ? static_cast<int32>(fileLeft) : PieceSize;
            const int32 got = StaticFileRead(file, piece, want);
            // A file that shrank while it was sent cannot be made whole any more.
            if (got <= 0 || !out.SendAll(piece, got)) {
                return Failed;
            }
            fileLeft -= static_cast<uint32>(got);
        }
    }
    return headSent && fileLeft == 0 && errorBodyLeft == 0 ? Done : Sending;
}
