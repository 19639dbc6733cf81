#include "input/KeyInjector.h"

#include "input/KeyTables.h"
#include "platform/Input.h"

namespace {

enum { VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkCapital = 0x14 };

const uint32 UnicodeKeysymBase = 0x01000000;
// The euro sign's keysym is its code point.
const uint32 EuroSign = 0x20AC;

bool IsLatinCharacter(uint32 c)
{
    return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF) || c == EuroSign;
}

// Keysyms above 0xFFFF are Unicode keysyms (the base plus a code point) or nothing we know.
// A Unicode keysym for a printable Latin-1 code point or the euro sign stands for that
// character's own keysym; every other one is dropped (0 is no keysym).
uint32 LatinKeysym(uint32 keysym)
{
    if (keysym <= 0xFFFF) {
        return keysym;
    }
    if (keysym < UnicodeKeysymBase || !IsLatinCharacter(keysym - UnicodeKeysymBase)) {
        return 0;
    }
    return keysym - UnicodeKeysymBase;
}

// Letters that have a capital and a small form: Caps Lock swaps their Shift.
bool IsCasedLetter(uint32 c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

}

KeyInjector::KeyInjector() : sink(&platformSink)
{
    Clear();
}

KeyInjector::KeyInjector(InputSink& target) : sink(&target)
{
    Clear();
}

void KeyInjector::Clear()
{
    for (int32 i = 0; i < 256 / 32; ++i) {
        heldKeys[i] = 0;
    }
    for (int32 i = 0; i < MaxHeldCharacters; ++i) {
        heldCharacters[i].keysym = 0;
        heldCharacters[i].keyScan = NoKeyScan;
    }
}

int32 KeyInjector::CharacterKeyScan(uint32 character, bool down)
{
    // A release goes to the key its press went to, whatever the layout says by then.
    for (int32 i = 0; i < MaxHeldCharacters; ++i) {
        if (heldCharacters[i].keysym == character) {
            const int32 keyScan = heldCharacters[i].keyScan;
            if (!down) {
                heldCharacters[i].keysym = 0;
                heldCharacters[i].keyScan = NoKeyScan;
            }
            return keyScan;
        }
    }
    int32 keyScan = sink->KeyScanOfCharacter(static_cast<uint16>(character));
    if (keyScan < 0 || (keyScan & 0xFF) == 0) {
        // The US table's key would type another character in any layout that has no key of
        // its own for this one (a German layout's "^" is a dead key, the US Shift+6 its "&"):
        // the table types characters only on a device that has no layout at all.
        keyScan = sink->HasKeyboardLayout() ? NoKeyScan : CharToKeyScan(character);
    } else {
        keyScan &= 0xFFFF;
    }
    // Remembered even when there is no key for it: the release then takes the same way as
    // the press without asking again.
    if (down) {
        int32 slot = 0;
        for (int32 i = 0; i < MaxHeldCharacters; ++i) {
            if (heldCharacters[i].keysym == 0) {
                slot = i;
                break;
            }
        }
        heldCharacters[slot].keysym = character;
        heldCharacters[slot].keyScan = keyScan;
    }
    return keyScan;
}

KeyInjector::~KeyInjector()
{
}

int32 KeyInjector::CharToKeyScan(uint32 c)
{
    if (c < CharKeyFirst || c >= CharKeyFirst + CharKeyCount) {
        return NoKeyScan;
    }
    return static_cast<int32>(CharKeyTable[c - CharKeyFirst] & 0xFFFF);
}

void KeyInjector::SendKey(uint8 vk, bool down)
{
    const uint8 scanCode = static_cast<uint8>(sink->MapVirtualKeyToScanCode(vk));
    sink->KeybdEvent(vk, scanCode, down ? 0 : InputKeyEventKeyUp);
}

bool KeyInjector::IsDown(uint8 vk)
{
    return (sink->GetKeyState(vk) & InputKeyStateDown) != 0;
}

void KeyInjector::SetModifier(uint8 vk, bool wantDown)
{
    if (IsDown(vk) != wantDown) {
        SendKey(vk, wantDown);
    }
}

void KeyInjector::NoteViewerKey(uint8 vk, bool down)
{
    const uint32 bit = 1u << (vk % 32);
    if (down) {
        heldKeys[vk / 32] |= bit;
    } else {
        heldKeys[vk / 32] &= ~bit;
    }
}

void KeyInjector::KeyEvent(uint32 received, bool down)
{
    const uint32 keysym = LatinKeysym(received);
    if (keysym == 0) {
        return;
    }
    for (int32 i = 0; i < IgnoredKeysymCount; ++i) {
        if (IgnoredKeysyms[i] == keysym) {
            return;
        }
    }
    for (int32 i = 0; i < SpecialKeyCount; ++i) {
        if (SpecialKeyTable[i].keysym == keysym) {
            const uint8 vk = static_cast<uint8>(SpecialKeyTable[i].vk);
            SendKey(vk, down);
            NoteViewerKey(vk, down);
            return;
        }
    }
    // A character is typed as the device's own layout types it; the US table covers keysyms
    // that stand for no character, and characters where the device has no layout.
    const bool character = IsLatinCharacter(keysym);
    const int32 keyScan =
        character ? CharacterKeyScan(keysym, down) : CharToKeyScan(keysym & 0xFF);
    if (keyScan == NoKeyScan) {
        return;
    }
    const uint8 vk = static_cast<uint8>(keyScan & 0xFF);
    uint32 mods = static_cast<uint32>(keyScan >> 8) & (KeyScanShift | KeyScanControl | KeyScanAlt);
    // Caps Lock on swaps the case of letters only, as it does on the device's own keyboard:
    // a digit or a sign keeps its Shift.
    const bool letter = character ? IsCasedLetter(keysym) : (vk >= 'A' && vk <= 'Z');
    if (letter && sink->IsKeyToggled(VkCapital)) {
        mods ^= KeyScanShift;
    }
    // Shift is always forced to what the character needs; Ctrl and Alt only added, never
    // taken away from a viewer (or local user) who holds them.
    const bool shiftWasDown = IsDown(VkShift);
    SetModifier(VkShift, (mods & KeyScanShift) != 0);
    const bool controlWasDown = IsDown(VkControl);
    if (!controlWasDown) {
        SetModifier(VkControl, (mods & KeyScanControl) != 0);
    }
    const bool altWasDown = IsDown(VkMenu);
    if (!altWasDown) {
        SetModifier(VkMenu, (mods & KeyScanAlt) != 0);
    }
    SendKey(vk, down);
    NoteViewerKey(vk, down);
    SetModifier(VkShift, shiftWasDown);
    SetModifier(VkControl, controlWasDown);
    SetModifier(VkMenu, altWasDown);
}

void KeyInjector::ReleaseAll()
{
    for (uint32 vk = 0; vk < 256; ++vk) {
        if (heldKeys[vk / 32] & (1u << (vk % 32))) {
            SendKey(static_cast<uint8>(vk), false);
        }
    }
    Clear();
}
