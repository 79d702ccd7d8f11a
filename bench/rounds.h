// What the rounds of a benchmark give for one figure: its median, with the
// least and the greatest beside it.
#pragma once

#include <algorithm>
#include <vector>

struct round_summary {
    double median, least, greatest;
};

inline round_summary summarise(std::vector<double> x)
{
    if (x.empty())
        return {0, 0, 0};
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    const double median = n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
    return {median, x.front(), x.back()};
}
