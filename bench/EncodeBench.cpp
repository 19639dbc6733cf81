// Raw, Hextile, ZRLE and Tight encoding of whole captured screens (1024 x 768, 32-bit server format) for a
// 32-bit viewer of the server's own format ("32"), a 32-bit viewer of depth 24 as real viewers
// ask ("24") and a 16-bit 5-6-5 viewer ("16"), and of the few tiles one typed word changes.
// "bytes" is the encoded size of one rectangle (for Tight, all of its tiles). Tight runs
// lossless (no quality level, as TigerVNC without JPEG) and with JPEG at quality level 6 (as
// noVNC asks), both at the default compress level.
#include "screen/HextileEncoder.h"
#include "screen/RawEncoder.h"
#include "screen/TightEncoder.h"
#include "screen/ZlibStream.h"
#include "screen/ZrleEncoder.h"
#include "support/TestFormats.h"
#include "support/TestScreens.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace testsupport;

const char* const Screens[] = {"desktop", "hmi", "photo", "terminal"};

// A ZRLE encoder with the connection's deflate stream it needs.
struct ZrleWithStream : ZrleEncoder {
    ZrleWithStream() : ZrleEncoder(OpenStream()) {}
    static ZlibStream* OpenStream()
    {
        static ZlibStream stream;
        stream.Open(ZrleCompressionLevel);
        return &stream;
    }
};

template <int Quality>
struct TightWithLevels : TightEncoder {
    TightWithLevels() : TightEncoder(Levels()) {}
    static const TightOptions* Levels()
    {
        static TightOptions options = {-1, Quality};
        return &options;
    }
};

template <class EncoderType>
void Encode(benchmark::State& state, const Rect& rect)
{
    const char* name = Screens[state.range(0)];
    const std::vector<uint8_t> screen = LoadTestScreen(name);
    if (screen.empty()) {
        state.SkipWithError("test screens missing");
        return;
    }
    const int64_t bits = state.range(1);
    const PixelFormat viewer = bits == 32 ? Server32() : bits == 24 ? Rgb888(0) : Rgb565(0);
    EncoderType encoder;
    encoder.Init();
    encoder.SetLocalFormat(Server32(), TestScreenWidth, TestScreenHeight);
    if (!encoder.SetRemoteFormat(viewer)) {
        state.SkipWithError("format refused");
        return;
    }
    std::vector<uint8_t> out(encoder.RequiredBufferSize(TestScreenWidth, TestScreenHeight));
    int32 bytes = 0;
    for (auto _ : state) {
        bytes = encoder.EncodeRect(screen.data(), out.data(), rect);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(std::string(name) + (bits == 32 ? " 32-bit" : bits == 24 ? " depth 24" : " 16-bit"));
    state.SetItemsProcessed(state.iterations() * (rect.right - rect.left) * (rect.bottom - rect.top));
    state.counters["bytes"] = bytes;
}

const Rect WholeScreen = MakeRect(0, 0, TestScreenWidth, TestScreenHeight);
// The tiles that typing "14:10 " into the editor changes.
const Rect TypedWord = MakeRect(32, 352, 96, 384);

void RawScreen(benchmark::State& state) { Encode<RawEncoder>(state, WholeScreen); }
void HextileScreen(benchmark::State& state) { Encode<HextileEncoder>(state, WholeScreen); }
void HextileTypedWord(benchmark::State& state) { Encode<HextileEncoder>(state, TypedWord); }
void ZrleScreen(benchmark::State& state) { Encode<ZrleWithStream>(state, WholeScreen); }
void ZrleTypedWord(benchmark::State& state) { Encode<ZrleWithStream>(state, TypedWord); }

void TightScreen(benchmark::State& state) { Encode<TightWithLevels<-1> >(state, WholeScreen); }
void TightJpegScreen(benchmark::State& state) { Encode<TightWithLevels<6> >(state, WholeScreen); }
void TightTypedWord(benchmark::State& state) { Encode<TightWithLevels<-1> >(state, TypedWord); }

void ScreensAndViewers(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"screen", "viewerBits"});
    for (int screen = 0; screen < 4; ++screen) {
        for (int bits : {32, 24, 16}) {
            b->Args({screen, bits});
        }
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(RawScreen)->Apply(ScreensAndViewers);
BENCHMARK(HextileScreen)->Apply(ScreensAndViewers);
BENCHMARK(HextileTypedWord)->Args({0, 32})->Args({0, 24})->Args({0, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK(ZrleScreen)->Apply(ScreensAndViewers);
BENCHMARK(ZrleTypedWord)->Args({0, 32})->Args({0, 24})->Args({0, 16})->Unit(benchmark::kMicrosecond);
BENCHMARK(TightScreen)->Apply(ScreensAndViewers);
BENCHMARK(TightJpegScreen)->Apply(ScreensAndViewers);
BENCHMARK(TightTypedWord)->Args({0, 32})->Args({0, 24})->Args({0, 16})->Unit(benchmark::kMicrosecond);

}  // namespace
