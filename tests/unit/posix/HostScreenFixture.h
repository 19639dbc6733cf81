#ifndef VTS_TESTS_UNIT_POSIX_HOSTSCREENFIXTURE_H
#define VTS_TESTS_UNIT_POSIX_HOSTSCREENFIXTURE_H

// Choosing the host screen for a test: VTS_SCREEN is read at every DisplayGetScreenDc, so a
// grabber constructed inside a ScopedScreen sees that screen. Screen files live in a
// folder of the test's own.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace hostscreen {

class ScopedScreen {
public:
    explicit ScopedScreen(const std::string& setting)
    {
        if (const char* old = std::getenv("VTS_SCREEN")) earlier = old;
        setenv("VTS_SCREEN", setting.c_str(), 1);
    }
    ~ScopedScreen()
    {
        if (earlier)
            setenv("VTS_SCREEN", earlier->c_str(), 1);
        else
            unsetenv("VTS_SCREEN");
    }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

private:
    std::optional<std::string> earlier;
};

class ScreenFolder {
public:
    ScreenFolder()
    {
        std::string pattern = ::testing::TempDir() + "vts-screen-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()) != nullptr) folder = buffer.data();
    }
    ~ScreenFolder()
    {
        for (const std::string& f : files) unlink(f.c_str());
        rmdir(folder.c_str());
    }
    ScreenFolder(const ScreenFolder&) = delete;
    ScreenFolder& operator=(const ScreenFolder&) = delete;

    std::string Path(const std::string& name)
    {
        std::string path = folder + "/" + name;
        files.push_back(path);
        return path;
    }

private:
    std::string folder;
    std::vector<std::string> files;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Writes a new file beside path and renames it over path, as a screen writer that never
// shows half a frame would.
inline void ReplaceBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const std::string fresh = path + ".new";
    WriteBytes(fresh, bytes);
    std::rename(fresh.c_str(), path.c_str());
}

inline std::string FileSetting(const std::string& path, int w, int h, int d)
{
    return "file:" + path + ":" + std::to_string(w) + "x" + std::to_string(h) + "x" +
           std::to_string(d);
}

inline std::vector<uint8_t> Words16(const std::vector<uint16_t>& words)
{
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

inline std::vector<uint8_t> Words32(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
    return out;
}

}  // namespace hostscreen

#endif
