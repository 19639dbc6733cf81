#include "auth/ErrorBox.h"

#include <gtest/gtest.h>

#include <string>

TEST(ErrorBox, TextEndsInCode)
{
    const struct {
        const wchar_t* message;
        uint32 code;
        const wchar_t* text;
    } cases[] = {
        {L"Error opening Registry!", 5, L"Error opening Registry! - 0x00000005"},
        {L"Server Password diasabled!", 0, L"Server Password diasabled! - 0x00000000"},
        {L"Password 1 <> Password 2\nPlease tray again!", 0xDEADBEEF,
         L"Password 1 <> Password 2\nPlease tray again! - 0xDEADBEEF"},
        {L"", 0x7A, L" - 0x0000007A"},
    };
    for (const auto& c : cases) {
        wchar_t text[128];
        FormatErrorText(c.message, c.code, text, 128);
        EXPECT_EQ(std::wstring(text), c.text);
    }
}

TEST(ErrorBox, LongMessageIsCutNotOverrun)
{
    std::wstring message(100, L'm');
    wchar_t text[40];
    text[39] = L'#';
    FormatErrorText(message.c_str(), 1, text, 39);
    EXPECT_EQ(text[39], L'#');
    EXPECT_LT(std::wstring(text).size(), 39u);
    EXPECT_EQ(std::wstring(text).find_first_not_of(L'm'), std::wstring::npos);
}
