#ifndef VTS_TESTS_INTEROP_VIEWERSCREENS_H
#define VTS_TESTS_INTEROP_VIEWERSCREENS_H

// What the interop tests share: the shared test screens as RGB pictures, comparison of what a
// viewer shows with them, the host server on such a screen, and an X display of its own for
// viewers with windows.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Process.h"
#include "support/ServerProcess.h"

namespace testsupport {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Rgb {
    std::vector<unsigned char> bytes;  // r, g, b per pixel
    int width = 0;
    int height = 0;
};

std::string ScreenPath(const std::string& name);
Rgb LoadScreen(const std::string& name);
// Binary PPM (P6, maxval 255) as written by the probe and by ImageMagick; empty on failure.
Rgb LoadPpm(const std::string& path);

// Largest per-component difference, and the mean absolute difference.
struct Difference {
    int maximum = 256;
    double mean = 256;
};

// b compared with the part of a whose top-left corner is (ax, ay).
Difference Compare(const Rgb& a, const Rgb& b, int ax = 0, int ay = 0);
// Where b's top-left corner lies in a: the offset, within a small range, at which a patch of b
// matches exactly. The window may be placed a few pixels off the origin.
std::pair<int, int> FindOffset(const Rgb& a, const Rgb& b, int range);

// The host server on a file screen. Its port lies above 10000 (FreeTcpPort), so viewers that
// take a display number can address it as port - 5900.
class ServerUnderTest {
public:
    // The server shows a copy of the screen, which Show can replace.
    explicit ServerUnderTest(const std::string& screen,
                             const std::vector<std::string>& args = {"-v"});
    int Port() const { return server.Port(); }
    bool Ready() const { return ready; }
    // Another of the shared screens, written beside the shown file and renamed over it, so
    // that no capture sees half of it.
    bool Show(const std::string& screen) const;
    std::string InputLog() const;
    std::string Log() const;
    // Stores the server password through vtsctl; the next handshake asks for it.
    bool SetPassword(const std::string& password) const;
    // vtsctl with args against this server's home.
    ProcessResult Ctl(const std::vector<std::string>& args, const std::string& input = "") const;
    const TempDir& Home() const { return home; }
    // The device's clipboard: the text of the file VTS_CLIPBOARD names, empty when there is
    // none.
    std::string Clipboard() const;
    // Puts text there as another program on the device would: a new file renamed over it.
    void WriteClipboard(const std::string& utf8) const;

private:
    TempDir home;
    std::string inputLog;
    std::string clipboard;
    std::string screenFile;
    bool copied;
    ServerProcess server;
    bool ready = false;
};

// An Xvfb of 1280x1024x24 on a display it picks itself.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    bool Ready() const { return display >= 0; }
    // DISPLAY and HOME (a private folder) for programs on this display.
    std::map<std::string, std::string> Environment(const std::string& home) const;
    // Waits until the root window shows want (at an offset of up to 48 pixels) to within
    // tolerance, retrying a screenshot for up to attempts half-seconds; the last difference
    // found. With a tolerance the offset is where a patch of want comes closest.
    Difference WaitForPicture(const Rgb& want, const std::string& scratchPpm, int attempts,
                              int tolerance = 0) const;
    std::string Output() const { return xvfb->Output(); }

private:
    std::unique_ptr<Process> xvfb;
    int display = -1;
};

}  // namespace testsupport

#endif
