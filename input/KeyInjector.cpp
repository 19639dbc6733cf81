#include "input/KeyInjector.h"

#include "input/KeyTables.h"
#include "platform/Input.h"

namespace {

enum { VkShift = 0x10, VkControl = 0x11, VkMenu = 0x12, VkCapital = 0x14 };

const uint32 UnicodeKeysymBase = 0x01000000;

// Keysyms above 0xFFFF are Unicode keysyms (the base plus a code point) or nothing we know.
// A Unicode keysym for a printable Latin-1 code point stands for that code point's own
// keysym; every other one is dropped (0 is no keysym).
uint32 LatinKeysym(uint32 keysym)
{
    if (keysym <= 0xFFFF) {
        return keysym;
    }
    const uint32 codePoint = keysym - UnicodeKeysymBase;
    if (keysym < UnicodeKeysymBase ||
        !((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF))) {
        return 0;
    }
    return codePoint;
}

}

KeyInjector::KeyInjector() : sink(&platformSink)
{
    for (int32 i = 0; i < 256 / 32; ++i) {
        heldKeys[i] = 0;
    }
}

KeyInjector::KeyInjector(InputSink& target) : sink(&target)
{
    for (int32 i = 0; i < 256 / 32; ++i) {
        heldKeys[i] = 0;
    }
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
    const int32 keyScan = CharToKeyScan(keysym & 0xFF);
    if (keyScan == NoKeyScan) {
        return;
    }
    const uint8 vk = static_cast<uint8>(keyScan & 0xFF);
    uint32 mods = static_cast<uint32>(keyScan >> 8) & 0xFF;
    // Caps Lock on swaps the case of letters only, as it does on the device's own keyboard:
    // a digit or a sign keeps its Shift.
    if (vk >= 'A' && vk <= 'Z' && sink->IsKeyToggled(VkCapital)) {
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
    for (int32 i = 0; i < 256 / 32; ++i) {
        heldKeys[i] = 0;
    }
}
