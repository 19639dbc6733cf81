// Pixel translation of a whole 1024 x 768 screen for the common pairs of server and viewer
// formats, and memcpy of the translation's output size as the baseline each is measured against
// (same bytes out, the source read once).
#include "screen/RawEncoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace testsupport;


void Translate(benchmark::State& state, const PixelFormat& local, const PixelFormat& remote)
{
    std::vector<uint8_t> screen = LoadTestScreen("desktop");
    if (screen.empty()) {
        state.SkipWithError("test screens missing");
        return;
    }
    if (local.bitsPerPixel == 16) {
        screen = To555(screen);
    }
    RawEncoder encoder;
    encoder.SetLocalFormat(local, TestScreenWidth, TestScreenHeight);
    if (!encoder.SetRemoteFormat(remote)) {
        state.SkipWithError("formats refused");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(TestScreenWidth) * TestScreenHeight *
                             (encoder.OutputFormat().bitsPerPixel / 8));
    const Rect whole = MakeRect(0, 0, TestScreenWidth, TestScreenHeight);
    for (auto _ : state) {
        encoder.TranslateRect(screen.data(), out.data(), whole);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * TestScreenWidth * TestScreenHeight);
}

// memcpy of a whole screen of output pixels: 4, 2 or 1 bytes per pixel, from a 32-bit screen
// when 4 (the copy a translator replaces), otherwise from a buffer of the output's size.
void CopyBaseline(benchmark::State& state)
{
    const size_t pixels = static_cast<size_t>(TestScreenWidth) * TestScreenHeight;
    const size_t bytes = pixels * static_cast<size_t>(state.range(0));
    std::vector<uint8_t> from = LoadTestScreen("desktop");
    if (from.empty()) {
        state.SkipWithError("test screens missing");
        return;
    }
    from.resize(bytes);
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
}

PixelFormat Rgb555(int bigEndian) { return MakeFormat(16, 15, bigEndian, 1, 31, 31, 31, 10, 5, 0); }

void Translate32To24(benchmark::State& state) { Translate(state, Server32(), Rgb888(0)); }
void Translate32To24BigEndian(benchmark::State& state) { Translate(state, Server32(), Rgb888(1)); }
void Translate32To555(benchmark::State& state) { Translate(state, Server32(), Rgb555(0)); }
void Translate32To555BigEndian(benchmark::State& state) { Translate(state, Server32(), Rgb555(1)); }
void Translate32To332(benchmark::State& state) { Translate(state, Server32(), Rgb332()); }
void Translate32ToBgr(benchmark::State& state)
{
    Translate(state, Server32(), MakeFormat(32, 24, 0, 1, 255, 255, 255, 0, 8, 16));
}
void Translate16To555BigEndian(benchmark::State& state) { Translate(state, Server16(), Rgb555(1)); }
void Translate32To16(benchmark::State& state) { Translate(state, Server32(), Rgb565(0)); }
void Translate32To16BigEndian(benchmark::State& state) { Translate(state, Server32(), Rgb565(1)); }
void Translate32To8(benchmark::State& state) { Translate(state, Server32(), ColourMap8()); }
void Translate16To32(benchmark::State& state) { Translate(state, Server16(), Rgb888(0)); }
void Translate16To16(benchmark::State& state) { Translate(state, Server16(), Rgb565(0)); }
void Translate32Copy(benchmark::State& state) { Translate(state, Server32(), Server32()); }

BENCHMARK(CopyBaseline)->ArgName("bytesPerPixel")->Arg(4)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To24)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To24BigEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To555)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To555BigEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To332)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32ToBgr)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate16To555BigEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To16BigEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate16To32)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate16To16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32Copy)->Unit(benchmark::kMicrosecond);

}  // namespace
