#include "RunFigures.h"

#include <algorithm>
#include <cstdio>

namespace wirebench {

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

std::string Figure(double v, const char* format)
{
    if (v < 0) {
        return "n/a";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

}  // namespace wirebench
