#ifndef VTS_PLATFORM_CLIPBOARD_H
#define VTS_PLATFORM_CLIPBOARD_H

#include "platform/Types.h"

// The machine's clipboard, text only, in the platform's wide characters with line feeds as
// line ends. The device uses the Windows clipboard's CF_UNICODETEXT (its CR-LF line ends are
// converted both ways). The host keeps the text in the UTF-8 file that the setting
// VTS_CLIPBOARD names, replaced atomically on every write; without the setting there is no
// clipboard: nothing is read and writes fail. A name that leads to anything but a regular
// file (a FIFO, a device, a folder) is refused and never opened to wait on: it holds no text,
// writes fail, and the log says so once until the name leads elsewhere.
//
// Nothing tells the program when another program changes the clipboard: callers compare
// stamps. Every call holds the clipboard open only for as long as its own look or copy takes.
// Any thread; calls from several threads are not serialised here.

// A cheap fingerprint of the text on the clipboard: it differs whenever the text changed (the
// host: whenever the file was replaced or written). All zero when there is no text.
struct ClipboardStamp {
    uint32 part[6];
};

inline bool SameClipboardStamp(const ClipboardStamp& a, const ClipboardStamp& b)
{
    for (int i = 0; i < 6; ++i) {
        if (a.part[i] != b.part[i]) {
            return false;
        }
    }
    return true;
}

// Looks at the clipboard without copying its text. A text of more than maxLength characters
// may get the same stamp as another such text. False when the clipboard could not be looked
// at (another program holds it open); *stamp is then left as it was.
bool ClipboardReadStamp(uint32 maxLength, ClipboardStamp* stamp);

enum ClipboardReadResult {
    ClipboardTextRead,     // *text holds *length characters and a terminating zero
    ClipboardNoText,       // there is no text on the clipboard
    ClipboardTextTooLong,  // more than maxLength characters: nothing was copied
    ClipboardReadFailed    // the clipboard could not be opened or read, or no memory
};

// Copies the clipboard's text into a block made with new (std::nothrow) wchar_t[], which the
// caller owns and frees with delete[]; *text is null unless the result is ClipboardTextRead.
// Unless the read failed, *stamp is the stamp of what was found, as ClipboardReadStamp with
// the same maxLength gives it.
ClipboardReadResult ClipboardReadText(uint32 maxLength, wchar_t** text, uint32* length,
                                      ClipboardStamp* stamp);

// Replaces the clipboard's content with length characters of text (a zero character ends the
// text there on the device). On success *written is the stamp that ClipboardReadStamp gives
// for this text, with any maxLength of at least length, until the clipboard changes again.
// False when it could not be written (host: also when there is no VTS_CLIPBOARD).
bool ClipboardWriteText(const wchar_t* text, uint32 length, ClipboardStamp* written);

#endif
