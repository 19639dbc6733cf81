#include "support/TestScreens.h"

#include <fstream>
#include <iterator>

namespace testsupport {

std::string TestScreenPath(const std::string& name)
{
    return std::string(VTS_SCREENS_DIR) + "/" + name + ".xrgb";
}

std::vector<uint8_t> LoadTestScreen(const std::string& name)
{
    std::ifstream file(TestScreenPath(name), std::ios::binary);
    std::vector<uint8_t> pixels((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    if (pixels.size() != static_cast<size_t>(TestScreenWidth) * TestScreenHeight * 4) {
        pixels.clear();
    }
    return pixels;
}

const std::vector<std::string>& TestScreenNames()
{
    static const std::vector<std::string> names = {"desktop",  "hmi",      "photo",
                                                   "terminal", "typing-0", "typing-1",
                                                   "typing-2", "typing-3", "typing-4"};
    return names;
}

}  // namespace testsupport
