#ifndef VTS_SERVER_SERVEROPTIONS_H
#define VTS_SERVER_SERVEROPTIONS_H

#include "net/ViewerAddress.h"
#include "platform/AtomicFlag.h"
#include "platform/Types.h"
#include "screen/CursorShape.h"

enum { DesktopNameMax = 255 };

// The start-up options from the command line. Owned by the entry function for the whole run and
// filled on the main thread before any other thread exists; afterwards only ignoreInput and
// ignoreKeyboard change (written by the user-interface thread, read by the listener), every
// other field is read-only.
// How -tls asks for encryption.
enum TlsMode {
    TlsOff,       // no -tls: RFB 3.3 as before
    TlsRequired,  // -tls: RFB 3.8, VeNCrypt X.509 only; wss:// only on the WebSocket port
    TlsOptional   // -tls=optional: VeNCrypt offered beside the plain security type
};

struct ServerOptions {
    ServerOptions()
        : force8Bit(false), ignoreInput(false), ignoreKeyboard(false), disconnectSeconds(0),
          rfbProtocol(false), maxConnections(1), dropOldest(false), holdOffWhenFull(true),
          callViewer(false), withRepeaterId(false), repeaterId(0), webSocketPort(0),
          zrleEnabled(true), tlsMode(TlsOff), askUser(false), cursorStyle(CursorStyleDot)
    {
        desktopName[0] = '\0';
        viewer.host[0] = '\0';
        webRoot[0] = L'\0';
        viewer.port = ListeningViewerPort;
    }

    bool force8Bit;           // -8: capture at 8 bits per pixel with a palette
    AtomicFlag ignoreInput;   // -i: drop viewers' key and pointer events
    AtomicFlag ignoreKeyboard; // -k: drop viewers' key events
    int32 disconnectSeconds;  // -d=n: end each connection after n seconds; 0 never
    bool rfbProtocol;         // -v: greet with the standard RFB 3.3 version text
    uint32 maxConnections;    // -m=n: at least 1; compared unsigned with the connection count
    bool dropOldest;          // -x: when full, admit the new viewer and stop the oldest
    bool holdOffWhenFull;     // cleared by -l: while full, accept nobody
    bool callViewer;          // -c=HOST[:PORT]: call this listening viewer, again and again
    ViewerAddress viewer;
    bool withRepeaterId;      // -id=N: outgoing connections start with the repeater's "ID:N"
    uint32 repeaterId;
    int32 webSocketPort;      // -w=n: also listen on port n for viewers in WebSocket; 0 off
    enum { WebRootSize = 260 };
    wchar_t webRoot[WebRootSize]; // -web=DIR: the files served on the -w port; empty: none
    bool zrleEnabled;         // cleared by -z: viewers asking ZRLE get their next encoding
    TlsMode tlsMode;          // -tls, -tls=optional
    bool askUser;             // -q: the local user accepts or rejects each authenticated viewer
    // -n=NAME, Latin-1; empty: the device's own name.
    char desktopName[DesktopNameMax + 1];
    CursorStyle cursorStyle;  // -p=dot|arrow|none: the pointer where the system shows none
};

#endif
