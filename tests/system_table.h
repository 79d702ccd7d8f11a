// The table of systems that the thread test sweeps and the library test
// solves: dense, every structured kind, -0.0, subnormals, inf and NaN,
// 2^+-1000, sums that overflow, a degenerate system, orders 1 to 3.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "systems.h"

namespace systems {

struct named_system {
    std::string name;
    matrix ab;
};

// [A | b] given row by row in a system file's order.
inline matrix from_text(std::size_t n, const std::vector<double>& numbers)
{
    matrix ab(n, std::vector<double>(n + 1));
    for (std::size_t i = 0; i < n; ++i)
        std::copy_n(numbers.begin() + static_cast<std::ptrdiff_t>(i * (n + 1)), n + 1, ab[i].begin());
    return ab;
}

inline std::vector<named_system> table()
{
    std::vector<named_system> all;
    rng r(19);
    all.push_back({"dense_70", random_dominant(70, 1)});
    all.push_back({"dense_131", random_dominant(131, 2)});
    for (structure s : all_structures)
        all.push_back({structure_name(s), structured(s, 60 + r.below(40), values::plain, r)});
    all.push_back({"negative_zeros", structured(structure::sparse, 80, values::signed_zero, r)});
    all.push_back({"subnormals", structured(structure::band, 90, values::extreme, r)});
    for (int c = 0; c < 3; ++c)
        all.push_back({"inf_nan_" + std::to_string(c),
                       structured(all_structures[c * 2], 50, values::special, r)});
    all.push_back({"large_2^1000", scaled(random_dominant(50, 3), 1000)});
    all.push_back({"small_2^-1000", scaled(random_dominant(50, 4), -1000)});
    // Row 0 of H T sums beyond DBL_MAX although its terms do not: the
    // column is computed again, scaled, after the shared product.
    const double x = 1.348269851146737e+308;
    all.push_back({"product_sums_overflow",
                   from_text(4, {-1, -1, -1.5, x, 12582908.5, 1, 1, -2.5, -x, -12582912.5,
                                 1, -2, 0.5, -x, -12582912.5, 1, -2, -3.5, x, 12582907.5})});
    all.push_back({"right_hand_side_overflows",
                   from_text(4, {-1, -1, -1.5, -2, x, 1, 1, -2.5, -2, -x, 1, -2, 0.5, -2, -x, 1, -2, -3.5, 2, x})});
    matrix singular = random_dominant(40, 5);
    singular[17] = singular[3];
    all.push_back({"degenerate", singular});
    all.push_back({"order_1", from_text(1, {-2, 1})});
    all.push_back({"order_2", random_dominant(2, 6)});
    all.push_back({"order_3", random_dominant(3, 7)});
    return all;
}

// The table, and systems that cross the blocked method's panels of 128
// columns.
inline std::vector<named_system> table_across_panels()
{
    std::vector<named_system> all = table();
    rng r(41);
    all.push_back({"dense_300", random_dominant(300, 12)});
    all.push_back({"band_300", structured(structure::band, 300, values::signed_zero, r)});
    return all;
}

}  // namespace systems
