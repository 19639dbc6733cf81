// vtswce.exe under Wine: characters a viewer types arrive in Notepad as the desktop's keyboard
// layout types them, under a US and a German layout (wine-test.sh's VTS_DEVICE_LAYOUT gives
// the desktop its layout).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DeviceServer.h"

namespace devicetest {
namespace {

using testsupport::RfbTestClient;

struct TypedCharacter {
    const char* name;
    uint32_t keysym;
    std::wstring arrives;
    // Where Wine cannot show the character (below), the keys the desktop saw for its press
    // and release instead: "vNN" a press and "^NN" a release of virtual key 0xNN.
    const char* keys = nullptr;
};

// Every injected key the desktop sees, in order, through a low-level keyboard hook; called on
// this thread while it waits for Notepad's text.
std::string* seenKeys = nullptr;

LRESULT CALLBACK NoteKey(int code, WPARAM message, LPARAM info)
{
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(info);
    if (code == HC_ACTION && seenKeys && (key->flags & LLKHF_INJECTED)) {
        char text[8];
        std::snprintf(text, sizeof text, "%s%s%02lX", seenKeys->empty() ? "" : " ",
                      (key->flags & LLKHF_UP) ? "^" : "v", key->vkCode);
        *seenKeys += text;
    }
    return CallNextHookEx(nullptr, code, message, info);
}

class DeviceTyping : public DeviceTest {
protected:
    // Types each character and then a '.' through a viewer into Notepad; the '.' shows that
    // nothing else came of the character.
    void TypeIntoNotepad(const std::vector<TypedCharacter>& cases)
    {
        DeviceServer server;
        ASSERT_TRUE(server.Start());
        RfbTestClient viewer;
        ASSERT_TRUE(Join(&viewer, server.Port()));

        ChildProcess notepad(L"C:\\windows\\notepad.exe");
        HWND window = UiDriver::WaitForWindow(L"Notepad", nullptr, notepad.Pid());
        ASSERT_NE(window, nullptr);
        HWND edit = FindWindowExW(window, nullptr, L"Edit", nullptr);
        ASSERT_NE(edit, nullptr);
        WaitForInputIdle(notepad.Handle(), 5000);
        UiDriver::ClickWindowCentre(edit);
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; }, 5s));

        std::string keys;
        seenKeys = &keys;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, NoteKey, GetModuleHandleW(nullptr), 0);
        ASSERT_NE(hook, nullptr);
        std::wstring before;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            keys.clear();
            for (uint32_t keysym : {c.keysym, static_cast<uint32_t>('.')}) {
                ASSERT_TRUE(viewer.SendKeyEvent(true, keysym));
                ASSERT_TRUE(viewer.SendKeyEvent(false, keysym));
            }
            const std::wstring expected = before + c.arrives + L".";
            if (c.keys) {
                // Either the character or nothing, never another one.
                const std::wstring without = before + L".";
                EXPECT_TRUE(WaitFor([&] {
                    const std::wstring text = UiDriver::Text(edit);
                    return text == expected || text == without;
                }, 5s)) << Narrow(UiDriver::Text(edit));
            } else {
                EXPECT_TRUE(WaitFor([&] { return UiDriver::Text(edit) == expected; }, 5s))
                    << Narrow(UiDriver::Text(edit));
            }
            // The '.' released: no key of this case is left to be seen during the next.
            EXPECT_TRUE(WaitFor([&] { return keys.find("^BE") != std::string::npos; }, 5s)) << keys;
            if (c.keys) {
                EXPECT_EQ(keys.substr(0, keys.find(" vBE")), c.keys);
            }
            before = UiDriver::Text(edit);
        }
        UnhookWindowsHookEx(hook);
        seenKeys = nullptr;
    }
};

// Wine's US layout (the X server's default keymap): a, A, @, \ and ^ have keys; the umlaut,
// e acute, sharp s and the euro sign none, and so they do not arrive.
TEST_F(DeviceTyping, UsLayout)
{
    ASSERT_EQ(LOWORD(GetKeyboardLayout(0)), 0x0409);
    TypeIntoNotepad({
        {"a", 0x61, L"a"},
        {"A", 0x41, L"A"},
        {"at sign", 0x40, L"@"},
        {"at sign as unicode", 0x1000040, L"@"},
        {"backslash", 0x5C, L"\\"},
        {"circumflex", 0x5E, L"^"},
        {"a umlaut", 0xE4, L""},
        {"e acute as unicode", 0x10000E9, L""},
        {"sharp s", 0xDF, L""},
        {"euro sign", 0x20AC, L""},
    });
}

// Wine's German layout (a German X keymap, the ISO-8859-15 code page): QWERTZ, the umlauts and
// sharp s on keys of their own. E acute only comes by a dead key, and ^ too, so neither is
// typed: the US table's Shift+6 would give "&" here.
//
// AltGr characters are typed with Ctrl+Alt, as VkKeyScan says, which on the device is AltGr;
// under Wine 8 an injected Ctrl+Alt types no character at all (its AltGr comes from the X
// server's own key state), so there the keys are what shows. Wine's VkKeyScan looks the euro
// sign up by its ISO-8859-15 byte, 0xA4, taken as the Latin-1 currency sign, and finds that
// at Shift+AltGr+4: that is where it goes here (Windows' German layout has it at AltGr+E).
TEST_F(DeviceTyping, GermanLayout)
{
    ASSERT_EQ(LOWORD(GetKeyboardLayout(0)), 0x0407);
    TypeIntoNotepad({
        {"a", 0x61, L"a"},
        {"A", 0x41, L"A"},
        {"z", 0x7A, L"z"},
        {"y", 0x79, L"y"},
        {"double quote on the digit row", 0x22, L"\""},
        {"a umlaut", 0xE4, L"\u00E4"},
        {"a umlaut as unicode", 0x10000E4, L"\u00E4"},
        {"capital a umlaut", 0xC4, L"\u00C4"},
        {"sharp s", 0xDF, L"\u00DF"},
        {"e acute", 0xE9, L""},
        {"circumflex", 0x5E, L""},
        {"at sign", 0x40, L"@", "v11 v12 v51 ^11 ^12 v11 v12 ^51 ^11 ^12"},
        {"backslash", 0x5C, L"\\", "v11 v12 vBD ^11 ^12 v11 v12 ^BD ^11 ^12"},
        {"euro sign", 0x20AC, L"\u20AC", "v10 v11 v12 v34 ^10 ^11 ^12 v10 v11 v12 ^34 ^10 ^11 ^12"},
    });
}

}  // namespace
}  // namespace devicetest
