// One look of the change watcher on the 1024 x 768 x 32 desktop file screen when nothing
// changed: a sparse look (a few scanlines of every tile row) and a complete one (the whole
// screen captured and compared), and one scanline's capture alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "screen/ChangeWatcher.h"
#include "screen/ScreenGrabber.h"

namespace {

void Look(benchmark::State& state, bool complete)
{
    const std::string screen = "file:" + std::string(VTS_SCREENS_DIR) + "/desktop.xrgb:1024x768x32";
    setenv("VTS_SCREEN", screen.c_str(), 1);
    {
        ScreenGrabber grabber(false);
        ChangeWatcher watcher(&grabber);
        watcher.KeepPolling();
        watcher.Look(true);
        uint32 looks0 = 0;
        uint32 read0 = 0;
        watcher.Statistics(&looks0, &read0);
        for (auto _ : state) {
            watcher.KeepPolling();
            watcher.Look(complete);
        }
        uint32 looks = 0;
        uint32 read = 0;
        watcher.Statistics(&looks, &read);
        state.counters["pixels_read_per_look"] =
            double(read - read0) / double(looks - looks0 > 0 ? looks - looks0 : 1);
    }
    unsetenv("VTS_SCREEN");
}

void BM_WatchSparseLook(benchmark::State& state)
{
    Look(state, false);
}

void BM_WatchCompleteLook(benchmark::State& state)
{
    Look(state, true);
}

void BM_WatchOneScanline(benchmark::State& state)
{
    const std::string screen = "file:" + std::string(VTS_SCREENS_DIR) + "/desktop.xrgb:1024x768x32";
    setenv("VTS_SCREEN", screen.c_str(), 1);
    {
        ScreenGrabber grabber(false);
        std::string frame(static_cast<size_t>(grabber.FrameBufferSize()), '\0');
        int y = 0;
        for (auto _ : state) {
            grabber.Capture(MakeRect(0, y, 1024, y + 1), reinterpret_cast<uint8*>(&frame[0]));
            y = (y + 32) % 768;
        }
    }
    unsetenv("VTS_SCREEN");
}

}  // namespace

BENCHMARK(BM_WatchSparseLook);
BENCHMARK(BM_WatchCompleteLook);
BENCHMARK(BM_WatchOneScanline);
