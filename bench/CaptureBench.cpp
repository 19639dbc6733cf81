// Whole-screen captures through the grabber and the host display: the block transfer with
// its conversion plus the copy into a frame buffer, as every poll of a viewer costs it, and the
// block transfer alone into the grabber's own frame buffer (TransferDirect), which needs no copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "screen/ScreenGrabber.h"

namespace {

std::string PhotoPath()
{
    return std::string(VTS_SCREENS_DIR) + "/photo.xrgb";
}

// The photo as a 5-6-5 screen file, made once.
std::string Photo565Path()
{
    static std::string path;
    if (path.empty()) {
        path = std::string(VTS_SCREENS_DIR) + "/photo.rgb565";
        std::ifstream in(PhotoPath(), std::ios::binary);
        std::vector<unsigned char> x((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
        std::vector<unsigned char> out(x.size() / 2);
        for (size_t i = 0; i + 3 < x.size(); i += 4) {
            const unsigned v = ((x[i + 2] >> 3) << 11) | ((x[i + 1] >> 2) << 5) | (x[i] >> 3);
            out[i / 2] = static_cast<unsigned char>(v);
            out[i / 2 + 1] = static_cast<unsigned char>(v >> 8);
        }
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
    }
    return path;
}

void Capture(benchmark::State& state, const std::string& screen, bool force8Bit, bool direct = false)
{
    setenv("VTS_SCREEN", screen.c_str(), 1);
    ScreenGrabber g(force8Bit);
    std::vector<unsigned char> frame(static_cast<size_t>(g.FrameBufferSize()));
    const Rect all = MakeRect(0, 0, g.Width(), g.Height());
    if (direct && g.DirectFrameBuffer() == nullptr) {
        state.SkipWithError("no direct frame buffer");
        unsetenv("VTS_SCREEN");
        return;
    }
    for (auto _ : state) {
        if (direct) {
            g.TransferDirect(all);
        } else {
            g.Capture(all, frame.data());
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.size()));
    unsetenv("VTS_SCREEN");
}

void BM_CaptureFile32(benchmark::State& state)
{
    Capture(state, "file:" + PhotoPath() + ":1024x768x32", false);
}

void BM_CaptureFile565To555(benchmark::State& state)
{
    Capture(state, "file:" + Photo565Path() + ":1024x768x16", false);
}

void BM_CaptureFile32Forced8(benchmark::State& state)
{
    Capture(state, "file:" + PhotoPath() + ":1024x768x32", true);
}

void BM_TransferDirectFile32(benchmark::State& state)
{
    Capture(state, "file:" + PhotoPath() + ":1024x768x32", false, true);
}

void BM_TransferDirectFile565To555(benchmark::State& state)
{
    Capture(state, "file:" + Photo565Path() + ":1024x768x16", false, true);
}

void BM_CaptureVirtualDefault(benchmark::State& state)
{
    Capture(state, "virtual", false);
}

}  // namespace

BENCHMARK(BM_CaptureFile32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFile565To555)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureFile32Forced8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureVirtualDefault)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferDirectFile32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferDirectFile565To555)->Unit(benchmark::kMillisecond);
