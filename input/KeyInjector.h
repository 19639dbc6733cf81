#ifndef VTS_INPUT_KEYINJECTOR_H
#define VTS_INPUT_KEYINJECTOR_H

#include "input/InputSink.h"
#include "input/PlatformInputSink.h"
#include "platform/Types.h"

// Turns a viewer's RFB key events into virtual-key presses and releases on the device.
// One per connection: it remembers which keys its viewer holds down, so that ReleaseAll can
// let go of them when the connection ends. Owned by the connection's message loop and used
// only by its thread; several connections may inject at once.
class KeyInjector {
public:
    enum { NoKeyScan = -1 };

    // Injects into the device's input queue.
    KeyInjector();
    // Injects into target, which must outlive the injector.
    explicit KeyInjector(InputSink& target);
    virtual ~KeyInjector();

    // keysym as received (host order); down: the RFB down flag.
    void KeyEvent(uint32 keysym, bool down);
    // Releases every key a KeyEvent pressed and no later KeyEvent released.
    void ReleaseAll();

    // The CharKeyTable entry of c (0x20..0x7F), otherwise NoKeyScan.
    static int32 CharToKeyScan(uint32 c);

private:
    KeyInjector(const KeyInjector&);
    KeyInjector& operator=(const KeyInjector&);

    void SendKey(uint8 vk, bool down);
    void SetModifier(uint8 vk, bool wantDown);
    bool IsDown(uint8 vk);
    void NoteViewerKey(uint8 vk, bool down);
    // The key-scan value a character keysym (printable Latin-1 or the euro sign) is typed
    // with, remembered from its press until its release; NoKeyScan when there is none.
    int32 CharacterKeyScan(uint32 character, bool down);
    void Clear();

    enum { MaxHeldCharacters = 8 };
    struct HeldCharacter {
        uint32 keysym;  // 0: a free slot
        int32 keyScan;
    };

    PlatformInputSink platformSink;
    InputSink* sink;
    // One bit per virtual key the viewer holds down.
    uint32 heldKeys[256 / 32];
    // Characters pressed and not yet released, with the key their press went to.
    HeldCharacter heldCharacters[MaxHeldCharacters];
};

#endif
