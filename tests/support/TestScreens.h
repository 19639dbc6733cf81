#ifndef VTS_TESTS_SUPPORT_TESTSCREENS_H
#define VTS_TESTS_SUPPORT_TESTSCREENS_H

// The captured test screens: 1024 x 768, 32 bits per pixel as B, G, R, 0 (true colour, shifts
// 16/8/0), unpacked by the build into VTS_SCREENS_DIR as NAME.xrgb.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

enum { TestScreenWidth = 1024, TestScreenHeight = 768 };

std::string TestScreenPath(const std::string& name);
// The whole screen's pixels; empty when the file cannot be read.
std::vector<uint8_t> LoadTestScreen(const std::string& name);
// desktop, hmi, photo, terminal, typing-0 .. typing-4.
const std::vector<std::string>& TestScreenNames();

}  // namespace testsupport

#endif
