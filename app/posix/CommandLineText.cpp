#include "app/posix/CommandLineText.h"

#include <string.h>
#include <wchar.h>

#include <new>

wchar_t* JoinArguments(int count, const char* const* arguments)
{
    size_t length = 0;
    for (int i = 0; i < count; ++i)
        length += strlen(arguments[i]) + 1;
    wchar_t* text = new (std::nothrow) wchar_t[length + 1];
    if (text == 0)
        return 0;
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text[used++] = L' ';
        for (const char* p = arguments[i]; *p != '\0'; ++p)
            text[used++] = static_cast<wchar_t>(static_cast<unsigned char>(*p));
    }
    text[used] = L'\0';
    return text;
}

bool NarrowCommandLine(const wchar_t* commandLine, char* out, uint32 size)
{
    uint32 n = 0;
    for (; commandLine[n] != L'\0'; ++n) {
        if (n + 1 >= size || commandLine[n] < 0 || commandLine[n] > 0xFF)
            return false;
        out[n] = static_cast<char>(static_cast<unsigned char>(commandLine[n]));
    }
    if (size == 0)
        return false;
    out[n] = '\0';
    return true;
}

uint32 SplitAtBlanks(char* text, char** pieces, uint32 maxPieces)
{
    if (*text == '\0')
        return 0;
    uint32 count = 0;
    char* start = text;
    for (char* p = text;; ++p) {
        if (*p != ' ' && *p != '\0')
            continue;
        bool end = *p == '\0';
        *p = '\0';
        if (count < maxPieces)
            pieces[count] = start;
        ++count;
        if (end)
            return count;
        start = p + 1;
    }
}
