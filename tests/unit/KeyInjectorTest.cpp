#include "input/KeyInjector.h"
#include "input/KeyTables.h"

#include "support/RecordingInputSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Events;

enum : uint8 {
    Shift = 0x10,
    Control = 0x11,
    Alt = 0x12,
    Capital = 0x14,
    LShift = 0xA0,
    LControl = 0xA2
};

struct KeyCase {
    const char* name;
    uint32 keysym;
    bool down;
    std::vector<uint8> held;  // keys down before the event
    Events expected;
};

}

// The fake has no keyboard layout here: characters come from the US table.
TEST(KeyInjectorTest, InjectsWhatTheKeyNeeds)
{
    const KeyCase cases[] = {
        {"caps lock down", 0xFFE5, true, {}, {}},
        {"caps lock up", 0xFFE5, false, {}, {}},
        {"num lock", 0xFF7F, true, {}, {}},
        {"scroll lock", 0xFF14, false, {}, {}},
        {"return down", 0xFF0D, true, {}, {"key 0x0d down"}},
        {"return up", 0xFF0D, false, {}, {"key 0x0d up"}},
        {"return with shift held: no modifier handling", 0xFF0D, true, {Shift}, {"key 0x0d down"}},
        {"shift_l", 0xFFE1, true, {}, {"key 0xa0 down"}},
        {"control_r up", 0xFFE4, false, {}, {"key 0xa3 up"}},
        {"alt_r", 0xFFEA, true, {}, {"key 0xa5 down"}},
        {"space comes from the special table", 0x20, true, {Shift}, {"key 0x20 down"}},
        {"dead grave", 0xFE50, true, {}, {"key 0x60 down"}},
        {"dead circumflex", 0xFE52, true, {}, {"key 0x5e down"}},
        {"delete", 0xFFFF, true, {}, {"key 0x2e down"}},
        {"print", 0xFF61, true, {}, {"key 0x2c down"}},
        {"keypad 0", 0xFFB0, true, {}, {"key 0x60 down"}},
        {"keypad 9", 0xFFB9, true, {}, {"key 0x69 down"}},
        {"keypad enter", 0xFF8D, true, {}, {"key 0x0d down"}},
        {"keypad f4", 0xFF94, true, {}, {"key 0x73 down"}},
        {"keypad next", 0xFF9B, true, {}, {"key 0x22 down"}},
        {"keypad divide", 0xFFAF, true, {}, {"key 0x6f down"}},
        {"f1", 0xFFBE, true, {}, {"key 0x70 down"}},
        {"f24", 0xFFD5, false, {}, {"key 0x87 up"}},
        {"a", 0x61, true, {}, {"key 0x41 down"}},
        {"a with shift held", 0x61, true, {Shift}, {"key 0x10 up", "key 0x41 down", "key 0x10 down"}},
        {"A", 0x41, true, {}, {"key 0x10 down", "key 0x41 down", "key 0x10 up"}},
        {"A released", 0x41, false, {}, {"key 0x10 down", "key 0x41 up", "key 0x10 up"}},
        {"A with shift held", 0x41, true, {LShift}, {"key 0x41 down"}},
        {"a with ctrl and alt held: left alone", 0x61, true, {Control, Alt}, {"key 0x41 down"}},
        {"DEL", 0x7F, true, {}, {"key 0x11 down", "key 0x08 down", "key 0x11 up"}},
        {"DEL with shift held", 0x7F, true, {Shift},
         {"key 0x10 up", "key 0x11 down", "key 0x08 down", "key 0x10 down", "key 0x11 up"}},
        {"DEL with ctrl held", 0x7F, true, {LControl}, {"key 0x08 down"}},
        {"! with ctrl held", 0x21, true, {Control}, {"key 0x10 down", "key 0x31 down", "key 0x10 up"}},
        {"at sign", 0x40, true, {}, {"key 0x10 down", "key 0x32 down", "key 0x10 up"}},
        {"double quote", 0x22, true, {}, {"key 0x10 down", "key 0xde down", "key 0x10 up"}},
        {"backslash", 0x5C, true, {}, {"key 0xdc down"}},
        {"unknown keysym types its low byte: g", 0xFF67, true, {}, {"key 0x47 down"}},
        {"unknown keysym types its low byte: ~", 0xFF7E, true, {},
         {"key 0x10 down", "key 0xc0 down", "key 0x10 up"}},
        {"latin-1 a umlaut", 0xE4, true, {}, {}},
        {"control character", 0x1F, true, {}, {}},
        {"low byte 0x0d of an unknown keysym", 0x100000D, true, {}, {}},
        {"high bits over A", 0xFFFF0041, true, {}, {}},
        {"high bits over return", 0xFFFFFF0D, true, {}, {}},
        {"no keysym between 0xFFFF and the unicode range", 0x10041, true, {}, {}},
        {"unicode A", 0x1000041, true, {}, {"key 0x10 down", "key 0x41 down", "key 0x10 up"}},
        {"unicode a released", 0x1000061, false, {}, {"key 0x41 up"}},
        {"unicode space", 0x1000020, true, {Shift}, {"key 0x20 down"}},
        {"unicode tilde", 0x100007E, true, {}, {"key 0x10 down", "key 0xc0 down", "key 0x10 up"}},
        {"unicode a umlaut: no key for it", 0x10000E4, true, {}, {}},
        {"unicode euro sign", 0x10020AC, true, {}, {}},
        {"unicode beyond the code points", 0x1110041, true, {}, {}},
        {"unicode A with a high bit", 0x81000041, true, {}, {}},
    };
    for (const KeyCase& c : cases) {
        RecordingInputSink sink;
        for (uint8 vk : c.held) {
            sink.Hold(vk, true);
        }
        KeyInjector keys(sink);
        keys.KeyEvent(c.keysym, c.down);
        EXPECT_EQ(c.expected, sink.Take()) << c.name;
    }
}

// Caps Lock counts by its toggle state, not by whether its key is held, and only for letters.
TEST(KeyInjectorTest, CapsLockOnSwapsTheCaseOfLettersOnly)
{
    struct CapsCase {
        const char* name;
        uint32 keysym;
        bool capsOn;
        std::vector<uint8> held;
        Events expected;
    };
    const CapsCase cases[] = {
        {"A with caps lock on", 0x41, true, {}, {"key 0x41 down"}},
        {"a with caps lock on", 0x61, true, {}, {"key 0x10 down", "key 0x41 down", "key 0x10 up"}},
        {"A with caps lock on and shift held", 0x41, true, {Shift},
         {"key 0x10 up", "key 0x41 down", "key 0x10 down"}},
        {"a with the caps lock key held but off", 0x61, false, {Capital}, {"key 0x41 down"}},
        {"A with the caps lock key held but off", 0x41, false, {Capital},
         {"key 0x10 down", "key 0x41 down", "key 0x10 up"}},
        {"1 with caps lock on", 0x31, true, {}, {"key 0x31 down"}},
        {"! with caps lock on", 0x21, true, {}, {"key 0x10 down", "key 0x31 down", "key 0x10 up"}},
        {"; with caps lock on", 0x3B, true, {}, {"key 0xba down"}},
    };
    for (const CapsCase& c : cases) {
        RecordingInputSink sink;
        sink.SetToggled(Capital, c.capsOn);
        for (uint8 vk : c.held) {
            sink.Hold(vk, true);
        }
        KeyInjector keys(sink);
        keys.KeyEvent(c.keysym, true);
        EXPECT_EQ(c.expected, sink.Take()) << c.name;
    }
}

// On a German layout: what VkKeyScan gives for a character is what is typed, AltGr as Ctrl
// and Alt; what the layout has no key for is not typed, since the US table's key would type
// another character there. Keysyms for no character still go by the table.
TEST(KeyInjectorTest, CharactersAreTypedAsTheLayoutTypesThem)
{
    struct LayoutCase {
        const char* name;
        uint32 keysym;
        bool capsOn;
        std::vector<uint8> held;
        Events expected;
    };
    const LayoutCase cases[] = {
        {"a umlaut", 0xE4, false, {}, {"key 0xde down"}},
        {"a umlaut as unicode", 0x10000E4, false, {}, {"key 0xde down"}},
        {"A umlaut", 0xC4, false, {}, {"key 0x10 down", "key 0xde down", "key 0x10 up"}},
        {"a umlaut with caps lock on", 0xE4, true, {}, {"key 0x10 down", "key 0xde down", "key 0x10 up"}},
        {"sharp s with caps lock on: no capital", 0xDF, true, {}, {"key 0xdb down"}},
        {"at sign with AltGr", 0x40, false, {},
         {"key 0x11 down", "key 0x12 down", "key 0x51 down", "key 0x11 up", "key 0x12 up"}},
        {"euro sign", 0x20AC, false, {},
         {"key 0x11 down", "key 0x12 down", "key 0x45 down", "key 0x11 up", "key 0x12 up"}},
        {"euro sign as unicode", 0x10020AC, false, {},
         {"key 0x11 down", "key 0x12 down", "key 0x45 down", "key 0x11 up", "key 0x12 up"}},
        {"backslash with ctrl held: only Alt added", 0x5C, false, {LControl},
         {"key 0x12 down", "key 0xdb down", "key 0x12 up"}},
        {"double quote on the digit row", 0x22, false, {}, {"key 0x10 down", "key 0x32 down", "key 0x10 up"}},
        {"y and z as the layout has them", 0x7A, false, {}, {"key 0x5a down"}},
        {"circumflex, a dead key: not US Shift+6", 0x5E, false, {}, {}},
        {"grave, a dead key: not the US key of o umlaut", 0x1000060, false, {}, {}},
        {"e acute: no key", 0xE9, false, {}, {}},
        {"a keysym for no character still types its low byte", 0xFF67, false, {}, {"key 0x47 down"}},
    };
    for (const LayoutCase& c : cases) {
        RecordingInputSink sink;
        sink.SetKeyScan(0xE4, 0xDE);
        sink.SetKeyScan(0xC4, 0x1DE);
        sink.SetKeyScan(0xDF, 0xDB);
        sink.SetKeyScan('@', 0x651);
        sink.SetKeyScan(0x20AC, 0x645);
        sink.SetKeyScan('\\', 0x6DB);
        sink.SetKeyScan('"', 0x132);
        sink.SetKeyScan('z', 0x5A);
        sink.SetKeyScan('y', 0x59);
        sink.SetToggled(Capital, c.capsOn);
        for (uint8 vk : c.held) {
            sink.Hold(vk, true);
        }
        KeyInjector keys(sink);
        keys.KeyEvent(c.keysym, true);
        EXPECT_EQ(c.expected, sink.Take()) << c.name;
    }
}

// A release goes to the key the press went to, though the layout changed in between; one
// without a press asks the layout.
TEST(KeyInjectorTest, ACharacterIsReleasedOnTheKeyItWasPressedOn)
{
    RecordingInputSink sink;
    sink.SetKeyScan(0xE4, 0xDE);
    KeyInjector keys(sink);
    keys.KeyEvent(0xE4, true);
    sink.SetKeyScan(0xE4, 0xBA);
    keys.KeyEvent(0xE4, false);
    keys.KeyEvent(0xE4, false);
    EXPECT_EQ((Events{"key 0xde down", "key 0xde up", "key 0xba up"}), sink.Take());

    keys.KeyEvent(0xE4, true);
    sink.Take();
    keys.ReleaseAll();
    EXPECT_EQ(Events{"key 0xba up"}, sink.Take());
}

TEST(KeyInjectorTest, CharTableIsTheUsLayout)
{
    EXPECT_EQ(KeyInjector::NoKeyScan, KeyInjector::CharToKeyScan(0x1F));
    EXPECT_EQ(KeyInjector::NoKeyScan, KeyInjector::CharToKeyScan(0x80));
    EXPECT_EQ(KeyInjector::NoKeyScan, KeyInjector::CharToKeyScan(0xFF));

    const std::string shiftedDigits = ")!@#$%^&*(";
    struct Pair {
        char plain;
        char shifted;
        int32 vk;
    } pairs[] = {{';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
                 {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
                 {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
    for (uint32 c = 0x20; c <= 0x7F; ++c) {
        int32 expected = -2;
        if (c == ' ') {
            expected = 0x20;
        } else if (c >= '0' && c <= '9') {
            expected = static_cast<int32>(c);
        } else if (c >= 'a' && c <= 'z') {
            expected = static_cast<int32>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            expected = 0x100 | static_cast<int32>(c);
        } else if (shiftedDigits.find(static_cast<char>(c)) != std::string::npos) {
            expected = 0x100 | static_cast<int32>('0' + shiftedDigits.find(static_cast<char>(c)));
        } else if (c == 0x7F) {
            expected = 0x200 | 0x08;
        } else {
            for (const Pair& p : pairs) {
                if (static_cast<char>(c) == p.plain) {
                    expected = p.vk;
                } else if (static_cast<char>(c) == p.shifted) {
                    expected = 0x100 | p.vk;
                }
            }
        }
        EXPECT_EQ(expected, KeyInjector::CharToKeyScan(c)) << "character 0x" << std::hex << c;
    }
}

TEST(KeyInjectorTest, SpecialTableShape)
{
    // The lock keys' rows and the keypad's repeated rows are present but shadowed.
    EXPECT_EQ(0xFFE5u, SpecialKeyTable[15].keysym);
    EXPECT_EQ(0xFF7Fu, SpecialKeyTable[91].keysym);
    EXPECT_EQ(0xFF14u, SpecialKeyTable[92].keysym);
    EXPECT_EQ(SpecialKeyTable[54].keysym, SpecialKeyTable[55].keysym);
    EXPECT_EQ(SpecialKeyTable[56].keysym, SpecialKeyTable[57].keysym);
    for (int32 i = 0; i < 24; ++i) {
        EXPECT_EQ(0xFFBEu + i, SpecialKeyTable[67 + i].keysym);
        EXPECT_EQ(0x70u + i, SpecialKeyTable[67 + i].vk);
    }
}

// Every row in order, from runs in which keysym and virtual key both count up by one.
TEST(KeyInjectorTest, SpecialTableRowByRow)
{
    struct Run {
        uint32 keysym;
        uint32 vk;
        int32 rows;
    } runs[] = {
        {0xFE50, 0x60, 1}, {0xFE51, 0xB4, 1}, {0xFE53, 0x7E, 1}, {0xFE52, 0x5E, 1},
        {0xFF08, 0x08, 2}, {0xFF0B, 0x0C, 1}, {0xFF0D, 0x0D, 1},
        {0xFFE1, 0xA0, 4}, {0xFFE9, 0xA4, 2},
        {0xFF13, 0x13, 1}, {0xFFE5, 0x14, 1}, {0xFF1B, 0x1B, 1}, {0x0020, 0x20, 1},
        {0xFF55, 0x21, 3}, {0xFF50, 0x24, 5},
        {0xFF60, 0x29, 1}, {0xFF62, 0x2B, 1}, {0xFF61, 0x2C, 1}, {0xFF63, 0x2D, 1},
        {0xFFFF, 0x2E, 1}, {0xFF6A, 0x2F, 1},
        {0xFFB0, 0x60, 10},
        {0xFF80, 0x20, 1}, {0xFF89, 0x09, 1}, {0xFF8D, 0x0D, 1},
        {0xFF91, 0x70, 4}, {0xFF95, 0x24, 5},
        {0xFF9A, 0x21, 1}, {0xFF9A, 0x21, 1}, {0xFF9B, 0x22, 1}, {0xFF9B, 0x22, 1},
        {0xFF9C, 0x23, 1}, {0xFF9E, 0x2D, 1}, {0xFF9F, 0x2E, 1},
        {0xFFAA, 0x6A, 6}, {0xFFBE, 0x70, 24},
        {0xFF7F, 0x90, 1}, {0xFF14, 0x91, 1},
    };
    int32 row = 0;
    for (const Run& run : runs) {
        for (int32 i = 0; i < run.rows; ++i, ++row) {
            ASSERT_LT(row, static_cast<int32>(SpecialKeyCount));
            EXPECT_EQ(run.keysym + i, SpecialKeyTable[row].keysym) << "row " << row;
            EXPECT_EQ(run.vk + i, SpecialKeyTable[row].vk) << "row " << row;
        }
    }
    EXPECT_EQ(93, row);
    EXPECT_EQ((std::vector<uint32>{0xFF14, 0xFFE5, 0xFF7F}),
              std::vector<uint32>(IgnoredKeysyms, IgnoredKeysyms + IgnoredKeysymCount));
}

TEST(KeyInjectorTest, ReleaseAllLetsGoOfWhatTheViewerHolds)
{
    RecordingInputSink sink;
    KeyInjector keys(sink);
    keys.KeyEvent(0xFFE1, true);   // Shift_L
    keys.KeyEvent(0x61, true);     // a
    keys.KeyEvent(0xFFC2, true);   // F5
    keys.KeyEvent(0x61, false);
    keys.KeyEvent(0xFFE5, true);   // Caps Lock: never injected, nothing to release
    keys.KeyEvent(0xFF0D, false);  // released without a press
    sink.Take();

    keys.ReleaseAll();
    EXPECT_EQ((Events{"key 0x74 up", "key 0xa0 up"}), sink.Take());
    EXPECT_EQ(0, sink.GetKeyState(Shift) & 0x8000);
    keys.ReleaseAll();
    EXPECT_EQ(Events{}, sink.Take());
}

TEST(KeyInjectorTest, ReleaseAllLeavesNoModifierOfACharacterDown)
{
    RecordingInputSink sink;
    KeyInjector keys(sink);
    keys.KeyEvent(0x41, true);  // A: Shift only around the key
    keys.KeyEvent(0x7F, true);  // DEL: Ctrl only around the key
    sink.Take();
    keys.ReleaseAll();
    EXPECT_EQ((Events{"key 0x08 up", "key 0x41 up"}), sink.Take());

    // The same key reached through two keysyms is one key: released once, by either.
    keys.KeyEvent(0x61, true);
    keys.KeyEvent(0x41, false);
    sink.Take();
    keys.ReleaseAll();
    EXPECT_EQ(Events{}, sink.Take());
}

TEST(KeyInjectorTest, EachInjectorReleasesOnlyItsOwnViewersKeys)
{
    RecordingInputSink sink;
    KeyInjector first(sink);
    KeyInjector second(sink);
    first.KeyEvent(0xFF51, true);   // Left
    second.KeyEvent(0xFF53, true);  // Right
    sink.Take();
    first.ReleaseAll();
    EXPECT_EQ(Events{"key 0x25 up"}, sink.Take());
}
