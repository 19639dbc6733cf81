// vtswce.exe and the Windows clipboard under Wine: a viewer's text lands there as
// CF_UNICODETEXT, and text another program (this test) puts there reaches the viewers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DeviceServer.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;
using Message = RfbTestClient::Message;

using DeviceClipboard = DeviceTest;

// The clipboard is open to one program at a time: the server may hold it for a moment.
bool OpenTheClipboard()
{
    return WaitFor([] { return OpenClipboard(nullptr) != 0; }, 2s);
}

// The CF_UNICODETEXT text; nullopt when there is none.
std::optional<std::wstring> ReadClipboard()
{
    if (!OpenTheClipboard()) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE handle = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(handle))) {
            text = std::wstring(p);
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return text;
}

bool WriteClipboard(const std::wstring& text)
{
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    if (memory == nullptr) return false;
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    if (!OpenTheClipboard()) {
        GlobalFree(memory);
        return false;
    }
    const bool done = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!done) GlobalFree(memory);
    return done;
}

// Everything sent before the answer to a full request has been handled by then.
bool Sync(RfbTestClient* viewer)
{
    return viewer->SendFullUpdateRequest(false) && viewer->ReadUpdate(5000);
}

TEST_F(DeviceClipboard, ViewerTextGoesOnTheClipboardAndOtherProgramsTextToEveryViewer)
{
    ASSERT_TRUE(WriteClipboard(L"there before"));
    DeviceServer server;
    ASSERT_TRUE(server.Start(L"-m=2"));
    RfbTestClient first, second;
    ASSERT_TRUE(Join(&first, server.Port()));
    ASSERT_TRUE(Join(&second, server.Port()));

    // Latin-1 from the viewer, its line feed a Windows line end on the clipboard.
    ASSERT_TRUE(first.SendClientCutText("Gr\xFC\xDF" "e\nzweite Zeile"));
    ASSERT_TRUE(Sync(&first));
    EXPECT_EQ(ReadClipboard(), std::wstring(L"Gr\u00FC\u00DFe\r\nzweite Zeile"));
    // The server's own write goes back to nobody, over more than one look.
    EXPECT_TRUE(first.Silent(2500));
    EXPECT_TRUE(second.Silent(100));

    // Another program's text reaches both viewers once, outside Latin-1 as '?'.
    ASSERT_TRUE(WriteClipboard(L"von Windows \u00E9 \u20AC\r\nEnde"));
    for (RfbTestClient* viewer : {&first, &second}) {
        ASSERT_EQ(viewer->ReadMessage(4000), Message::CutText);
        EXPECT_EQ(viewer->cutTexts, std::vector<std::string>{"von Windows \xE9 ?\nEnde"});
    }
    EXPECT_TRUE(first.Silent(2500));
    EXPECT_TRUE(second.Silent(100));
}

}  // namespace
}  // namespace devicetest
