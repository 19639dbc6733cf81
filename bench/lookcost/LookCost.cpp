// What the change watcher's looks cost, counted by callgrind (instructions) and by the watcher
// itself (bytes read from the display), on file: screens of 800x480, 1024x768 and 1920x1080 at
// 32 bits made of the desktop picture. Each phase runs on a simulated clock, so the schedule
// makes the same looks at every run:
//
//   idle      sparse looks of the idle sample, nothing changes
//   active    sparse looks of the dense sample (viewer input keeps the watcher active)
//   change    a look that finds and captures a typed word (48 x 14 pixels) that changed
//   complete  complete comparisons of the unchanged screen
//
// Run it under callgrind through measure-look-cost.sh, which reads the instruction counts of
// the phases (each one dumped apart) and prints the table with the device estimate. Alone, it
// prints the bytes read per look.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"

namespace {

uint32_t simulatedNow = 1000;

uint32 SimulatedTicks()
{
    return simulatedNow;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, bool inPlace)
{
    std::FILE* f = std::fopen(path.c_str(), inPlace ? "r+b" : "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The 1024 x 768 desktop repeated (or cut) to w x h.
std::vector<uint8_t> Desktop(const std::vector<uint8_t>& desktop, int w, int h)
{
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::memcpy(&out[(size_t(y) * w + x) * 4],
                        &desktop[(size_t(y % 768) * 1024 + (x % 1024)) * 4], 4);
        }
    }
    return out;
}

struct Phase {
    const char* name;
    int looks;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string screens = VTS_SCREENS_DIR;
    std::string work = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--screens") == 0) {
            screens = argv[i + 1];
        } else if (std::strcmp(argv[i], "--work") == 0) {
            work = argv[i + 1];
        }
    }
    const std::vector<uint8_t> desktop = ReadFile(screens + "/desktop.xrgb");
    if (desktop.size() != size_t(1024) * 768 * 4) {
        std::fprintf(stderr, "no desktop picture in %s\n", screens.c_str());
        return 1;
    }
    const int sizes[][2] = {{800, 480}, {1024, 768}, {1920, 1080}};
    std::printf("size phase looks bytes_read_per_look\n");
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        const std::string path = work + "/lookcost-" + std::to_string(w) + ".xrgb";
        std::vector<uint8_t> pixels = Desktop(desktop, w, h);
        WriteFile(path, pixels, false);
        const std::string setting =
            "file:" + path + ":" + std::to_string(w) + "x" + std::to_string(h) + "x32";
        setenv("VTS_SCREEN", setting.c_str(), 1);
        {
            ScreenGrabber grabber(false);
            ChangeWatcher watcher(&grabber, &SimulatedTicks);
            // A viewer asks for polling; the first look is complete, then the watcher idles.
            auto turn = [&](int ms) {
                simulatedNow += uint32_t(ms);
                watcher.KeepPolling();
                watcher.LookIfDue();
            };
            for (int i = 0; i < 100; ++i) {
                turn(ChangeWatcher::ActiveIntervalMs);
            }
            const Phase phases[] = {{"idle", 64}, {"active", 64}, {"change", 32}, {"complete", 8}};
            for (const Phase& phase : phases) {
                uint32 looks0 = 0;
                uint32 read0 = 0;
                watcher.Statistics(&looks0, &read0);
                CALLGRIND_ZERO_STATS;
                for (int i = 0; i < phase.looks; ++i) {
                    const std::string name = phase.name;
                    if (name == "idle") {
                        turn(ChangeWatcher::ActiveIntervalMs);
                    } else if (name == "active") {
                        watcher.NoteActivity();
                        turn(ChangeWatcher::ActiveIntervalMs);
                    } else if (name == "change") {
                        CALLGRIND_TOGGLE_COLLECT;
                        // A word typed (or deleted) somewhere new each time.
                        const int x0 = (w / 8) + (i % 8) * 64;
                        const int y0 = (h / 4) + (i / 8) * 40;
                        for (int y = y0; y < y0 + 14; ++y) {
                            for (int x = x0; x < x0 + 48; ++x) {
                                pixels[(size_t(y) * w + x) * 4 + 1] ^= 0x80;
                            }
                        }
                        WriteFile(path, pixels, true);
                        CALLGRIND_TOGGLE_COLLECT;
                        turn(ChangeWatcher::ActiveIntervalMs);
                    } else {
                        watcher.Look(true);
                    }
                }
                const std::string dump = std::to_string(w) + "x" + std::to_string(h) + "-" +
                                         phase.name + "-" + std::to_string(phase.looks);
                CALLGRIND_DUMP_STATS_AT(dump.c_str());
                uint32 looks1 = 0;
                uint32 read1 = 0;
                watcher.Statistics(&looks1, &read1);
                std::printf("%dx%d %s %u %.0f\n", w, h, phase.name, looks1 - looks0,
                            double(read1 - read0) * 4.0 / double(looks1 - looks0));
                // Back to idle between phases.
                for (int i = 0; i < 100; ++i) {
                    turn(ChangeWatcher::ActiveIntervalMs);
                }
            }
        }
        unsetenv("VTS_SCREEN");
        std::remove(path.c_str());
    }
    return 0;
}
