#ifndef VTS_BENCH_WIRE_TYPINGFRAMES_H
#define VTS_BENCH_WIRE_TYPINGFRAMES_H

// The captured typing frames (typing-0 .. typing-4, 1024x768, B,G,R,0 per pixel) and the steps
// between them, and the file of a file: screen that the benchmark rewrites. One thread.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace wirebench {

const int ScreenWidth = 1024;
const int ScreenHeight = 768;
const int ScreenBytesPerPixel = 4;
const size_t ScreenRowBytes = size_t(ScreenWidth) * ScreenBytesPerPixel;
const size_t ScreenBytes = ScreenRowBytes * ScreenHeight;

// A group of consecutive changed rows: rows [top, bottom), changed pixels within [left, right).
struct ChangedBand {
    int left, top, right, bottom;
};

struct TypingStep {
    int from, to;
    std::vector<ChangedBand> bands;
};

// Reads a whole screen file of the captured set (NAME.xrgb in dir); empty on failure.
std::vector<uint8_t> LoadScreenImage(const std::string& dir, const std::string& name);

class TypingFrames {
public:
    // Loads typing-0 .. typing-4 from dir; false, with a reason, when one is missing or short.
    bool Load(const std::string& dir, std::string* error);
    const std::vector<uint8_t>& Frame(int index) const { return frames[index]; }
    // 0 -> 1 -> ... -> 4 -> 3 -> ... -> 0: each step is what typing (or deleting) a few
    // characters changes, and the cycle can repeat without a large jump.
    const std::vector<TypingStep>& Steps() const { return steps; }
    // 0 -> 1 -> ... -> 4 -> 0: the same typing, and then everything typed taken back in one
    // step, the largest.
    const std::vector<TypingStep>& JumpSteps() const { return jumpSteps; }

private:
    std::vector<std::vector<uint8_t>> frames;
    std::vector<TypingStep> steps;
    std::vector<TypingStep> jumpSteps;
};

// The file behind a file:PATH:1024x768x32 screen, rewritten in place (the server reads it
// afresh at every capture).
class ScreenFile {
public:
    // Creates or truncates the file with image.
    bool Create(const std::string& path, const std::vector<uint8_t>& image);
    // Opens an existing file for rewriting.
    bool Open(const std::string& path);
    bool WriteWhole(const std::vector<uint8_t>& image);
    // Writes the changed rows of step, taken from image.
    bool WriteRows(const std::vector<uint8_t>& image, const TypingStep& step);
    const std::string& Path() const { return path; }
    bool IsOpen() const { return file.is_open(); }

private:
    std::string path;
    std::fstream file;
};

}  // namespace wirebench

#endif
