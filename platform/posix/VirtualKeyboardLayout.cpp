#include "platform/posix/VirtualKeyboardLayout.h"

#include "platform/Settings.h"

#include <cstring>

namespace {

enum { Shift = 0x100, AltGr = 0x600 };

struct KeyScan {
    uint16 character;
    uint16 keyScan;
};

// Beyond the letters and digits, which every layout here types on their own keys.
const KeyScan UsKeys[] = {
    {' ', 0x20},          {'!', Shift | '1'},   {'"', Shift | 0xDE},  {'#', Shift | '3'},
    {'$', Shift | '4'},   {'%', Shift | '5'},   {'&', Shift | '7'},   {'\'', 0xDE},
    {'(', Shift | '9'},   {')', Shift | '0'},   {'*', Shift | '8'},   {'+', Shift | 0xBB},
    {',', 0xBC},          {'-', 0xBD},          {'.', 0xBE},          {'/', 0xBF},
    {':', Shift | 0xBA},  {';', 0xBA},          {'<', Shift | 0xBC},  {'=', 0xBB},
    {'>', Shift | 0xBE},  {'?', Shift | 0xBF},  {'@', Shift | '2'},   {'[', 0xDB},
    {'\\', 0xDC},         {']', 0xDD},          {'^', Shift | '6'},   {'_', Shift | 0xBD},
    {'`', 0xC0},          {'{', Shift | 0xDB},  {'|', Shift | 0xDC},  {'}', Shift | 0xDD},
    {'~', Shift | 0xC0},
};

// German (Germany): QWERTZ, umlauts on the OEM keys, AltGr for @, \, braces and the euro.
const KeyScan GermanKeys[] = {
    {' ', 0x20},          {'!', Shift | '1'},   {'"', Shift | '2'},   {0xA7, Shift | '3'},
    {'$', Shift | '4'},   {'%', Shift | '5'},   {'&', Shift | '6'},   {'/', Shift | '7'},
    {'(', Shift | '8'},   {')', Shift | '9'},   {'=', Shift | '0'},   {0xDF, 0xDB},
    {'?', Shift | 0xDB},  {'\\', AltGr | 0xDB}, {0xB2, AltGr | '2'},  {0xB3, AltGr | '3'},
    {'{', AltGr | '7'},   {'[', AltGr | '8'},   {']', AltGr | '9'},   {'}', AltGr | '0'},
    {'@', AltGr | 'Q'},   {0x20AC, AltGr | 'E'}, {0xB5, AltGr | 'M'}, {0xFC, 0xBA},
    {0xDC, Shift | 0xBA}, {'+', 0xBB},          {'*', Shift | 0xBB},  {'~', AltGr | 0xBB},
    {0xF6, 0xC0},         {0xD6, Shift | 0xC0}, {0xE4, 0xDE},         {0xC4, Shift | 0xDE},
    {'#', 0xBF},          {'\'', Shift | 0xBF}, {',', 0xBC},          {';', Shift | 0xBC},
    {'.', 0xBE},          {':', Shift | 0xBE},  {'-', 0xBD},          {'_', Shift | 0xBD},
    {'<', 0xE2},          {'>', Shift | 0xE2},  {'|', AltGr | 0xE2},  {0xB0, Shift | 0xDC},
};

int32 Find(const KeyScan* keys, uint32 count, uint16 character)
{
    for (uint32 i = 0; i < count; ++i) {
        if (keys[i].character == character) {
            return keys[i].keyScan;
        }
    }
    return -1;
}

}

int32 VirtualLayoutKeyScanIn(VirtualLayout layout, uint16 character)
{
    if (character >= 'a' && character <= 'z') {
        return character - 'a' + 'A';
    }
    if (character >= 'A' && character <= 'Z') {
        return Shift | character;
    }
    if (character >= '0' && character <= '9') {
        return character;
    }
    if (layout == VirtualLayoutGerman) {
        return Find(GermanKeys, sizeof GermanKeys / sizeof GermanKeys[0], character);
    }
    return Find(UsKeys, sizeof UsKeys / sizeof UsKeys[0], character);
}

int32 VirtualLayoutKeyScan(uint16 character)
{
    char name[8];
    const bool german = GetSetting("VTS_KEYBOARD", name, sizeof name) && std::strcmp(name, "de") == 0;
    return VirtualLayoutKeyScanIn(german ? VirtualLayoutGerman : VirtualLayoutUs, character);
}
