// Region and RectList work of one update pass, the way the update logic drives them: the
// whole screen possibly changed (polling), an incremental request for the whole screen, the
// changed 32x32 tiles added in raster order, then the lists that capture and send walk.

#include "geometry/RectList.h"
#include "geometry/Region.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

const int32 Tile = 32;

// Tiles that changed: a typing cursor (a few tiles on one line), a scatter, or everything.
std::vector<Rect> ChangedTiles(int32 width, int32 height, int32 percent)
{
    std::vector<Rect> tiles;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32> roll(0, 99);
    for (int32 y = 0; y < height; y += Tile) {
        for (int32 x = 0; x < width; x += Tile) {
            bool changed = percent < 0 ? (y == 5 * Tile && x >= 3 * Tile && x < 6 * Tile)
                                       : roll(rng) < percent;
            if (changed) {
                tiles.push_back(MakeRect(x, y, std::min(x + Tile, width), std::min(y + Tile, height)));
            }
        }
    }
    return tiles;
}

void UpdatePass(benchmark::State& state)
{
    const int32 width = static_cast<int32>(state.range(0));
    const int32 height = width * 3 / 5;
    const Rect screen = MakeRect(0, 0, width, height);
    const std::vector<Rect> tiles = ChangedTiles(width, height, static_cast<int32>(state.range(1)));

    // The connection's long-lived regions.
    Region fullUpdate;
    Region incremental;
    Region changed;
    int64 rectsSent = 0;
    for (auto _ : state) {
        incremental.AddRect(screen);
        changed.AddRect(screen);
        if (changed.IsEmpty() && fullUpdate.IsEmpty()) {
            continue;
        }
        Region check;
        check.Union(incremental);
        check.Subtract(fullUpdate);
        check.Intersect(changed);
        Region capture;
        capture.Union(fullUpdate);
        capture.Union(check);

        RectList strips;
        if (capture.ToRectList(&strips)) {
            strips.SortByTop();
            Rect r;
            for (bool ok = strips.First(&r); ok; ok = strips.Next(&r)) {
                benchmark::DoNotOptimize(r);
            }
        }

        Region out;
        RectList checkList;
        if (check.ToRectList(&checkList)) {
            Rect r;
            for (bool ok = checkList.First(&r); ok; ok = checkList.Next(&r)) {
                for (const Rect& t : tiles) {
                    Rect hit;
                    if (IntersectRect(&hit, t, r)) {
                        out.AddRect(hit);
                    }
                }
            }
        }
        changed.Subtract(incremental);
        changed.Subtract(fullUpdate);
        if (!out.IsEmpty()) {
            fullUpdate.Clear();
            incremental.Clear();
        }
        RectList send;
        if (out.ToRectList(&send)) {
            Rect r;
            for (bool ok = send.First(&r); ok; ok = send.Next(&r)) {
                ++rectsSent;
            }
        }
    }
    state.counters["rects/update"] =
        benchmark::Counter(static_cast<double>(rectsSent), benchmark::Counter::kAvgIterations);
}

// Change detection alone: every changed tile of a frame added in raster order.
void AddTilesInRasterOrder(benchmark::State& state)
{
    const int32 width = static_cast<int32>(state.range(0));
    const std::vector<Rect> tiles =
        ChangedTiles(width, width * 3 / 5, static_cast<int32>(state.range(1)));
    for (auto _ : state) {
        Region out;
        for (const Rect& t : tiles) {
            out.AddRect(t);
        }
        benchmark::DoNotOptimize(out.RectCount());
    }
    state.counters["tiles"] = static_cast<double>(tiles.size());
}

// Reported mode: many small reported rectangles merged, then the requested area taken out.
void ReportedRectangles(benchmark::State& state)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32> x(0, 780);
    std::uniform_int_distribution<int32> y(0, 460);
    std::vector<Rect> reported;
    for (int64 i = 0; i < state.range(0); ++i) {
        int32 l = x(rng);
        int32 t = y(rng);
        reported.push_back(MakeRect(l, t, l + 20, t + 16));
    }
    Region request;
    request.AddRect(MakeRect(0, 0, 800, 480));
    for (auto _ : state) {
        Region pending;
        for (const Rect& r : reported) {
            pending.AddRect(r);
        }
        Region changed;
        changed.Union(pending);
        changed.Subtract(request);
        benchmark::DoNotOptimize(changed.IsEmpty());
    }
}

}

// Second argument: percent of tiles changed; -1 is a typing cursor (three tiles).
BENCHMARK(UpdatePass)->ArgsProduct({{800, 1024}, {-1, 0, 10, 50, 100}});
BENCHMARK(AddTilesInRasterOrder)->ArgsProduct({{800, 1024}, {-1, 10, 50, 100}});
BENCHMARK(ReportedRectangles)->Arg(8)->Arg(64)->Arg(256);
