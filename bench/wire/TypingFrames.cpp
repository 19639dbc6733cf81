#include "TypingFrames.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace wirebench {

namespace {

const int TypingFrameCount = 5;

// Bands of rows that differ between a and b, each with the columns that differ in it.
std::vector<ChangedBand> Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<ChangedBand> bands;
    bool open = false;
    ChangedBand band{};
    for (int y = 0; y < ScreenHeight; ++y) {
        const uint8_t* ra = a.data() + y * ScreenRowBytes;
        const uint8_t* rb = b.data() + y * ScreenRowBytes;
        int left = ScreenWidth, right = 0;
        if (std::memcmp(ra, rb, ScreenRowBytes) != 0) {
            for (int x = 0; x < ScreenWidth; ++x) {
                if (std::memcmp(ra + x * ScreenBytesPerPixel, rb + x * ScreenBytesPerPixel,
                                ScreenBytesPerPixel) != 0) {
                    left = std::min(left, x);
                    right = x + 1;
                }
            }
        }
        if (right > 0) {
            if (!open) {
                band = ChangedBand{left, y, right, y + 1};
                open = true;
            } else {
                band.left = std::min(band.left, left);
                band.right = std::max(band.right, right);
                band.bottom = y + 1;
            }
        } else if (open) {
            bands.push_back(band);
            open = false;
        }
    }
    if (open) {
        bands.push_back(band);
    }
    return bands;
}

}  // namespace

std::vector<uint8_t> LoadScreenImage(const std::string& dir, const std::string& name)
{
    std::ifstream in(dir + "/" + name + ".xrgb", std::ios::binary);
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (pixels.size() != ScreenBytes) {
        pixels.clear();
    }
    return pixels;
}

bool TypingFrames::Load(const std::string& dir, std::string* error)
{
    frames.clear();
    steps.clear();
    for (int i = 0; i < TypingFrameCount; ++i) {
        const std::string name = "typing-" + std::to_string(i);
        frames.push_back(LoadScreenImage(dir, name));
        if (frames.back().empty()) {
            *error = dir + "/" + name + ".xrgb is missing or not 1024x768x32";
            return false;
        }
    }
    std::vector<int> order;
    for (int i = 0; i < TypingFrameCount; ++i) {
        order.push_back(i);
    }
    for (int i = TypingFrameCount - 2; i >= 0; --i) {
        order.push_back(i);
    }
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        TypingStep step{order[i], order[i + 1], Difference(frames[order[i]], frames[order[i + 1]])};
        if (step.bands.empty()) {
            *error = "typing frames " + std::to_string(step.from) + " and " +
                     std::to_string(step.to) + " do not differ";
            return false;
        }
        steps.push_back(step);
    }
    for (int i = 0; i < TypingFrameCount; ++i) {
        const int to = (i + 1) % TypingFrameCount;
        jumpSteps.push_back(TypingStep{i, to, Difference(frames[i], frames[to])});
    }
    return true;
}

bool ScreenFile::Create(const std::string& filePath, const std::vector<uint8_t>& image)
{
    {
        std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        if (!out) {
            return false;
        }
    }
    return Open(filePath);
}

bool ScreenFile::Open(const std::string& filePath)
{
    path = filePath;
    file.close();
    file.open(filePath, std::ios::binary | std::ios::in | std::ios::out);
    return file.is_open();
}

bool ScreenFile::WriteWhole(const std::vector<uint8_t>& image)
{
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    file.flush();
    return static_cast<bool>(file);
}

bool ScreenFile::WriteRows(const std::vector<uint8_t>& image, const TypingStep& step)
{
    for (const ChangedBand& band : step.bands) {
        const size_t offset = band.top * ScreenRowBytes;
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(reinterpret_cast<const char*>(image.data() + offset),
                   static_cast<std::streamsize>((band.bottom - band.top) * ScreenRowBytes));
    }
    // Flushed before the request goes out, so the capture that answers it sees the new rows.
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace wirebench
