#ifndef VTS_BENCH_WIRE_TYPINGSCREEN_H
#define VTS_BENCH_WIRE_TYPINGSCREEN_H

// What a benchmark that types into a file screen starts from: the typing frames, and in a
// folder of its own the file of a 1024x768x32 file: screen, holding the first frame.
#include <string>

#include "TypingFrames.h"
#include "support/Process.h"

namespace wirebench {

struct TypingScreen {
    // Loads the frames from screensDir and writes the file; false, with a reason, when a frame
    // is missing or the file cannot be written.
    bool Prepare(const std::string& screensDir, std::string* error);

    TypingFrames frames;
    testsupport::TempDir dir;  // holds the file; room for the benchmark's own files too
    ScreenFile file;
};

}  // namespace wirebench

#endif
