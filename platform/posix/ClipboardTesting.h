#ifndef VTS_PLATFORM_POSIX_CLIPBOARDTESTING_H
#define VTS_PLATFORM_POSIX_CLIPBOARDTESTING_H

// Test seam of the host clipboard, for holding a call as a hung clipboard owner holds the
// device's. Nothing in the product calls it.

enum PosixClipboardCall {
    PosixClipboardReadStamp,
    PosixClipboardReadText,
    PosixClipboardWriteText
};

typedef void (*PosixClipboardHook)(PosixClipboardCall call);

// hook runs first in every clipboard call, on the caller's thread; null: none.
void PosixClipboardSetHook(PosixClipboardHook hook);

#endif
