// The password dialog on the Wine desktop, reached through the status dialog: what OK, Clear,
// Cancel and the close box store in the registry, the boxes they show, and what the next
// viewer is asked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "DeviceServer.h"
#include "auth/PasswordStore.h"
#include "auth/VncAuth.h"
#include "ui/win32/Resource.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

const int MessageBoxIconControl = 0x0440;

bool HasIcon(HWND box)
{
    DWORD_PTR icon = 0;
    SendMessageTimeoutW(GetDlgItem(box, MessageBoxIconControl), STM_GETICON, 0, 0, SMTO_ABORTIFHUNG,
                        5000, &icon);
    return icon != 0;
}

std::vector<uint8_t> Obscured(const char* password)
{
    uint8 bytes[ObscuredPasswordSize];
    ObscurePassword(bytes, password);
    return std::vector<uint8_t>(bytes, bytes + ObscuredPasswordSize);
}

// Written the way a stored password lies in the registry, without the program.
void StorePassword(const char* password)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Tessaro\\VTS", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    std::vector<uint8_t> bytes = Obscured(password);
    RegSetValueExW(key, L"pwd", 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

// The security type a new viewer is offered: 1 None, 2 VNC authentication.
uint32_t OfferedSecurity(int port)
{
    RfbTestClient viewer;
    uint32_t security = 0;
    if (!WaitFor([&] { return viewer.Connect(port); }, 3s) || viewer.ReadVersion().size() != 12 ||
        !viewer.SendVersion() || !viewer.ReadUint32(&security))
        return 0;
    // Taken through the whole handshake: a viewer that left half-way would hold the listener
    // until its time limit.
    if (security == 2)
        viewer.AnswerChallenge("");
    if (security == 1 && !(viewer.SendClientInit() && viewer.ReadServerInit()))
        return 0;
    return security;
}

class DevicePasswordDialog : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        ASSERT_TRUE(server.Start(L"-m=4"));
        status = server.OpenStatusDialog();
        ASSERT_NE(status, nullptr);
        password = server.OpenPasswordDialog(status);
        ASSERT_NE(password, nullptr);
    }

    // Clicks OK and returns the box the dialog shows, or null when none came within a moment.
    HWND Accept()
    {
        UiDriver::Click(password, IDC_PASSWORD_OK);
        return UiDriver::WaitForOwnedDialog(password, 1500ms);
    }

    DeviceServer server;
    HWND status = nullptr;
    HWND password = nullptr;
};

// The common error box: the program's path as caption, the message with the last-error code,
// only an OK button and no icon.
void ExpectErrorBox(HWND box, const std::wstring& message)
{
    ASSERT_NE(box, nullptr);
    const std::wstring text = UiDriver::MessageBoxText(box);
    EXPECT_TRUE(std::regex_match(text.substr(std::min(text.size(), message.size())),
                                 std::wregex(L" - 0x[0-9A-F]{8}")) &&
                text.compare(0, message.size(), message) == 0)
        << Narrow(text);
    EXPECT_EQ(_wcsicmp(UiDriver::Text(box).c_str(), VtswcePath().c_str()), 0) << Narrow(UiDriver::Text(box));
    EXPECT_FALSE(HasIcon(box));
    EXPECT_EQ(GetDlgItem(box, IDCANCEL), nullptr);
}

TEST_F(DevicePasswordDialog, TypedTwiceIsStoredObscuredAndAskedOfTheNextViewer)
{
    RfbTestClient before;
    ASSERT_TRUE(Join(&before, server.Port()));
    EXPECT_EQ(UiDriver::ItemText(password, IDC_PASSWORD_1), L"");
    EXPECT_NE(GetWindowLongW(GetDlgItem(password, IDC_PASSWORD_1), GWL_STYLE) & ES_PASSWORD, 0);
    EXPECT_NE(GetWindowLongW(GetDlgItem(password, IDC_PASSWORD_2), GWL_STYLE) & ES_PASSWORD, 0);
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, L"secret"));
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, L"secret"));
    UiDriver::SaveScreenshot(password, "password-dialog");
    EXPECT_EQ(Accept(), nullptr);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    EXPECT_TRUE(IsWindowVisible(status));

    StoredValue stored = ReadStoredPassword();
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(stored.bytes, Obscured("secret"));
    char plain[9] = {};
    EXPECT_EQ(PasswordStore::ReadPassword(plain, sizeof plain), 6u);
    EXPECT_STREQ(plain, "secret");

    // Shown again, hidden, in both edits.
    password = server.OpenPasswordDialog(status);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(UiDriver::ItemText(password, IDC_PASSWORD_1), L"secret");
    EXPECT_EQ(UiDriver::ItemText(password, IDC_PASSWORD_2), L"secret");
    UiDriver::Click(password, IDC_CLOSE_COMMAND);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));

    // Later viewers must authenticate; the one connected before is left alone.
    EXPECT_EQ(OfferedSecurity(server.Port()), 2u);
    RfbTestClient wrong;
    ASSERT_TRUE(wrong.Connect(server.Port()));
    EXPECT_FALSE(wrong.Handshake("secreT"));
    RfbTestClient right;
    EXPECT_TRUE(Join(&right, server.Port(), "secret"));
    ASSERT_TRUE(before.SendFullUpdateRequest(false));
    EXPECT_TRUE(before.ReadUpdate(3000));
}

// Texts that agree in their first 8 characters are equal; those 8 are stored.
TEST_F(DevicePasswordDialog, OnlyTheFirstEightCharactersCount)
{
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, L"abcdefghXYZ"));
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, L"abcdefghQQ"));
    EXPECT_EQ(Accept(), nullptr);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("abcdefgh"));
    RfbTestClient viewer;
    EXPECT_TRUE(Join(&viewer, server.Port(), "abcdefgh"));
}

// Clear empties both edits and keeps the dialog; OK with nothing typed says so, stores an
// empty value and switches authentication off.
TEST_F(DevicePasswordDialog, ClearAndEmptyOkDisableThePassword)
{
    UiDriver::Click(password, IDC_CLOSE_COMMAND);
    ASSERT_TRUE(UiDriver::WaitUntilGone(password));
    StorePassword("secret");
    EXPECT_EQ(OfferedSecurity(server.Port()), 2u);
    password = server.OpenPasswordDialog(status);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(UiDriver::ItemText(password, IDC_PASSWORD_1), L"secret");

    UiDriver::Click(password, IDC_PASSWORD_CLEAR);
    ASSERT_TRUE(WaitFor([&] { return UiDriver::ItemText(password, IDC_PASSWORD_1).empty(); }, 3s));
    EXPECT_EQ(UiDriver::ItemText(password, IDC_PASSWORD_2), L"");
    EXPECT_TRUE(IsWindowVisible(password));
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("secret"));

    HWND box = Accept();
    ExpectErrorBox(box, L"Server Password diasabled!");
    UiDriver::Click(box, IDOK);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    StoredValue stored = ReadStoredPassword();
    EXPECT_TRUE(stored.exists);
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_TRUE(stored.bytes.empty());
    EXPECT_EQ(OfferedSecurity(server.Port()), 1u);
}

// Texts that differ show their box; nothing is stored and the dialog stays for another try.
TEST_F(DevicePasswordDialog, DifferentTextsShowTheirBoxAndStoreNothing)
{
    struct Pair {
        const wchar_t* first;
        const wchar_t* second;
    };
    for (const Pair& pair : {Pair{L"abc", L""}, Pair{L"abc", L"abd"}}) {
        SCOPED_TRACE(Narrow(std::wstring(pair.first) + L" / " + pair.second));
        ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, pair.first));
        ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, pair.second));
        HWND box = Accept();
        ExpectErrorBox(box, L"Password 1 <> Password 2\nPlease tray again!");
        UiDriver::Click(box, IDOK);
        ASSERT_TRUE(UiDriver::WaitUntilGone(box));
        EXPECT_TRUE(IsWindowVisible(password));
        EXPECT_FALSE(ReadStoredPassword().exists);
    }
    EXPECT_EQ(OfferedSecurity(server.Port()), 1u);
}

// A text whose ANSI form is not the very text typed is refused with its box, rather than cut,
// changed or stored empty; the dialog stays and nothing is stored. One that fits is taken. The
// cases are those of code page 1252, Wine's default.
TEST_F(DevicePasswordDialog, TextsThatDoNotFitTheAnsiCodePageAreRefused)
{
    if (GetACP() != 1252) GTEST_SKIP() << "the cases are for code page 1252, not " << GetACP();
    StorePassword("secret");
    // Characters the code page lacks, and one it would only approximate (a macron a).
    for (const wchar_t* text : {L"\u5bc6\u7801", L"caf\u0101"}) {
        SCOPED_TRACE(Narrow(text));
        ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, text));
        ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, text));
        HWND box = Accept();
        ExpectErrorBox(box, L"Password does not fit in 8 bytes\nPlease try again!");
        UiDriver::Click(box, IDOK);
        ASSERT_TRUE(UiDriver::WaitUntilGone(box));
        EXPECT_TRUE(IsWindowVisible(password));
        EXPECT_EQ(ReadStoredPassword().bytes, Obscured("secret"));
    }
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, L"pass\u20ac\u00e9"));
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, L"pass\u20ac\u00e9"));
    EXPECT_EQ(Accept(), nullptr);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    EXPECT_EQ(ReadStoredPassword().bytes, Obscured("pass\x80\xe9"));
}

// The close box is Cancel: nothing typed is stored.
TEST_F(DevicePasswordDialog, CloseBoxStoresNothing)
{
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_1, L"abc"));
    ASSERT_TRUE(UiDriver::SetItemText(password, IDC_PASSWORD_2, L"abc"));
    PostMessageW(password, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(UiDriver::WaitUntilGone(password));
    EXPECT_TRUE(IsWindowVisible(status));
    EXPECT_FALSE(ReadStoredPassword().exists);
}

}  // namespace
}  // namespace devicetest
