#ifndef VTS_TESTS_SUPPORT_TESTSCREENS_H
#define VTS_TESTS_SUPPORT_TESTSCREENS_H

// The captured test screens: 1024 x 768, 32 bits per pixel as B, G, R, 0 (true colour, shifts
// 16/8/0), unpacked by the build into VTS_SCREENS_DIR as NAME.xrgb. Header-only, so that the
// benchmarks can use it too.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

enum { TestScreenWidth = 1024, TestScreenHeight = 768 };

inline std::string TestScreenPath(const std::string& name)
{
    return std::string(VTS_SCREENS_DIR) + "/" + name + ".xrgb";
}

// The whole screen's pixels; empty when the file cannot be read.
inline std::vector<uint8_t> LoadTestScreen(const std::string& name)
{
    std::ifstream file(TestScreenPath(name), std::ios::binary);
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    if (pixels.size() != static_cast<size_t>(TestScreenWidth) * TestScreenHeight * 4) {
        pixels.clear();
    }
    return pixels;
}

// The same picture as a 16-bit 5-5-5 frame buffer, as a 16-bit display's grabber holds it.
inline std::vector<uint8_t> To555(const std::vector<uint8_t>& xrgb)
{
    std::vector<uint8_t> out(xrgb.size() / 2);
    for (size_t i = 0; i < xrgb.size() / 4; ++i) {
        const uint16_t v = static_cast<uint16_t>(((xrgb[i * 4 + 2] >> 3) << 10) |
                                                 ((xrgb[i * 4 + 1] >> 3) << 5) | (xrgb[i * 4] >> 3));
        std::memcpy(&out[i * 2], &v, 2);
    }
    return out;
}

}  // namespace testsupport

#endif
