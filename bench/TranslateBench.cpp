// Pixel translation of a whole 1024 x 768 screen for the common pairs of server and viewer
// formats: 32 to 16 and 32 to 8 bits (channel tables), 16 to 32 bits (one 64K-entry table),
// and the plain copy for identical formats.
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

void Translate32To16(benchmark::State& state) { Translate(state, Server32(), Rgb565(0)); }
void Translate32To16BigEndian(benchmark::State& state) { Translate(state, Server32(), Rgb565(1)); }
void Translate32To8(benchmark::State& state) { Translate(state, Server32(), ColourMap8()); }
void Translate16To32(benchmark::State& state) { Translate(state, Server16(), Rgb888(0)); }
void Translate16To16(benchmark::State& state) { Translate(state, Server16(), Rgb565(0)); }
void Translate32Copy(benchmark::State& state) { Translate(state, Server32(), Server32()); }

BENCHMARK(Translate32To16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To16BigEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32To8)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate16To32)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate16To16)->Unit(benchmark::kMicrosecond);
BENCHMARK(Translate32Copy)->Unit(benchmark::kMicrosecond);

}  // namespace
