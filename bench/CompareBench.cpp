// Change detection over a whole 1024 x 768 screen: two consecutive typing frames (a few tiles
// differ), two identical frames (every byte is read, nothing is copied) and two different
// pictures (nearly every tile differs and is copied), at the 32-bit and 16-bit server formats.
#include "geometry/RectList.h"
#include "screen/ChangedAreas.h"
#include "support/TestScreens.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using testsupport::LoadTestScreen;
using testsupport::TestScreenHeight;
using testsupport::TestScreenWidth;
using testsupport::To555;


void Compare(benchmark::State& state, const char* from, const char* to)
{
    const int bytesPerPixel = static_cast<int>(state.range(0));
    std::vector<uint8_t> before = LoadTestScreen(from);
    std::vector<uint8_t> after = LoadTestScreen(to);
    if (before.empty() || after.empty()) {
        state.SkipWithError("test screens missing");
        return;
    }
    if (bytesPerPixel == 2) {
        before = To555(before);
        after = To555(after);
    }
    std::vector<uint8_t> reference = before;
    const bool differ = before != after;
    int64_t tiles = 0;
    for (auto _ : state) {
        if (differ) {
            // The comparison brings the reference up to date; give it the old frame again.
            state.PauseTiming();
            std::memcpy(reference.data(), before.data(), before.size());
            state.ResumeTiming();
        }
        RectList changed;
        const Rect rect = MakeRect(0, 0, TestScreenWidth, TestScreenHeight);
        tiles += FindChangedAreas(after.data(), reference.data(), TestScreenWidth * bytesPerPixel,
                                  bytesPerPixel, rect, &changed);
        benchmark::DoNotOptimize(reference.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(after.size()));
    state.counters["rects"] = benchmark::Counter(static_cast<double>(tiles),
                                                 benchmark::Counter::kAvgIterations);
}

void CompareTypingFrames(benchmark::State& state)
{
    Compare(state, "typing-0", "typing-1");
}

void CompareIdenticalFrames(benchmark::State& state)
{
    Compare(state, "typing-0", "desktop");
}

void CompareDifferentScreens(benchmark::State& state)
{
    Compare(state, "desktop", "hmi");
}

// The floor: one memcmp over the same bytes as the identical-frames case.
void MemcmpBaseline(benchmark::State& state)
{
    const int bytesPerPixel = static_cast<int>(state.range(0));
    std::vector<uint8_t> a = LoadTestScreen("typing-0");
    if (a.empty()) {
        state.SkipWithError("test screens missing");
        return;
    }
    if (bytesPerPixel == 2) {
        a = To555(a);
    }
    const std::vector<uint8_t> b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memcmp(a.data(), b.data(), a.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}

BENCHMARK(MemcmpBaseline)->ArgName("bytesPerPixel")->Arg(4)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompareTypingFrames)->ArgName("bytesPerPixel")->Arg(4)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompareIdenticalFrames)->ArgName("bytesPerPixel")->Arg(4)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompareDifferentScreens)->ArgName("bytesPerPixel")->Arg(4)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
