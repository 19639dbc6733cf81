#include "ui/DecimalText.h"

namespace {

bool IsWhiteSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

} // namespace

int32 ReadDecimal(const wchar_t* text)
{
    if (text == 0)
        return 0;
    while (IsWhiteSpace(*text))
        ++text;
    bool negative = false;
    if (*text == L'+' || *text == L'-') {
        negative = (*text == L'-');
        ++text;
    }
    // Accumulate the magnitude in 64 bits and stop growing once past the 32-bit range, so a
    // long run of digits saturates instead of wrapping.
    const int64 limit = static_cast<int64>(2147483647) + (negative ? 1 : 0);
    int64 magnitude = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text) {
        magnitude = magnitude * 10 + (*text - L'0');
        if (magnitude > limit)
            magnitude = limit;
    }
    return static_cast<int32>(negative ? -magnitude : magnitude);
}
