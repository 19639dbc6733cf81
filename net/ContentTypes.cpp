#include "net/ContentTypes.h"

namespace {

struct ContentType {
    const char* extension;
    const char* type;
};

const ContentType Types[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"mjs", "application/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"ico", "image/x-icon"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"mp3", "audio/mpeg"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
};

bool SameNoCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b) {
            return false;
        }
    }
    return *a == '\0' && *b == '\0';
}

}  // namespace

const char* ContentTypeOf(const char* path)
{
    // The extension: after the last dot of the last segment.
    const char* dot = 0;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/') {
            dot = 0;
        } else if (*p == '.') {
            dot = p;
        }
    }
    if (dot != 0) {
        for (unsigned i = 0; i < sizeof Types / sizeof Types[0]; ++i) {
            if (SameNoCase(dot + 1, Types[i].extension)) {
                return Types[i].type;
            }
        }
    }
    return "application/octet-stream";
}
