#include "platform/MessageBox.h"

#include <stdio.h>

namespace {

// UTF-8 onto a byte stream: the stream's orientation stays narrow for the rest of the program.
void WriteUtf8(FILE* stream, const wchar_t* text)
{
    for (; *text != L'\0'; ++text) {
        unsigned long c = static_cast<unsigned long>(*text);
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        if (c < 0x80) {
            fputc(static_cast<int>(c), stream);
        } else if (c < 0x800) {
            fputc(static_cast<int>(0xC0 | (c >> 6)), stream);
            fputc(static_cast<int>(0x80 | (c & 0x3F)), stream);
        } else if (c < 0x10000) {
            fputc(static_cast<int>(0xE0 | (c >> 12)), stream);
            fputc(static_cast<int>(0x80 | ((c >> 6) & 0x3F)), stream);
            fputc(static_cast<int>(0x80 | (c & 0x3F)), stream);
        } else {
            fputc(static_cast<int>(0xF0 | ((c >> 18) & 0x07)), stream);
            fputc(static_cast<int>(0x80 | ((c >> 12) & 0x3F)), stream);
            fputc(static_cast<int>(0x80 | ((c >> 6) & 0x3F)), stream);
            fputc(static_cast<int>(0x80 | (c & 0x3F)), stream);
        }
    }
}

} // namespace

void ShowMessageBox(const wchar_t* caption, const wchar_t* text, MessageBoxKind kind)
{
    FILE* stream = (kind == MessageBoxInformation) ? stdout : stderr;
    WriteUtf8(stream, caption);
    fputs(kind == MessageBoxInformation ? "\n" : ": ", stream);
    WriteUtf8(stream, text);
    fputc('\n', stream);
    fflush(stream);
}
