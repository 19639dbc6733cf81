// The plain HTTP request line of the web folder on arbitrary bytes. Whatever the input, a
// request that is accepted names a path that cannot leave the folder, checked here segment by
// segment apart from the parser: relative, printable ASCII, no empty, "." or ".." segment, no
// backslash or colon, and shorter than the parser's bound; and the status is one of its five.
// Input: the bytes of a request head; the empty line is added when they have none.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "net/HttpFileRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string head(reinterpret_cast<const char*>(data), size);
    if (head.find("\r\n\r\n") == std::string::npos) head += "\r\n\r\n";
    HttpFileRequest request;
    request.Parse(head.data(), static_cast<uint32>(head.size()));
    HttpFileRequest::AsksForUpgrade(head.data(), static_cast<uint32>(head.size()));
    const int32 status = request.Status();
    FUZZ_CHECK(status == 200 || status == 400 || status == 403 || status == 404 || status == 405,
               "status %d", status);
    if (status != HttpFileRequest::Ok) return 0;
    const std::string path = request.Path();
    FUZZ_CHECK(!path.empty() && path.size() < HttpFileRequest::MaxPathSize, "path length %zu", path.size());
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..", "segment \"%s\" in %s",
                   segment.c_str(), path.c_str());
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    for (char c : path) {
        const unsigned char byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 && byte < 0x7F && c != '\\' && c != ':', "byte 0x%02x in the path", byte);
    }
    return 0;
}
