#ifndef VTS_BENCH_WIRE_RUNFIGURES_H
#define VTS_BENCH_WIRE_RUNFIGURES_H

// The figures of a measured run and how the side-by-side benchmarks print them: an unknown
// figure is negative.
#include <chrono>
#include <string>
#include <vector>

namespace wirebench {

double Seconds(std::chrono::steady_clock::duration d);
// The value at fraction p (0 to 1) of the sorted values, to the nearest rank; -1 when empty.
double Percentile(std::vector<double> values, double p);
// v in format (one double), or "n/a" when unknown.
std::string Figure(double v, const char* format);

}  // namespace wirebench

#endif
