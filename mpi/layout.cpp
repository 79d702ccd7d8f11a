#include "mpi/layout.h"

namespace distributed {

namespace {

// Columns of [0, c) that process `part` holds: every full round of P tiles
// gives it one tile, and the round cut at c gives it what of its tile lies
// before c.
std::size_t held_before(std::size_t c, unsigned part, unsigned parts, std::size_t tile)
{
    const std::size_t round = tile * parts;
    const std::size_t rounds = c / round;
    const std::size_t rest = c % round;
    const std::size_t start = tile * part;
    const std::size_t cut = rest > start ? rest - start : 0;
    return rounds * tile + (cut < tile ? cut : tile);
}

}  // namespace

std::size_t held_count(std::size_t n, unsigned part, unsigned parts, std::size_t tile)
{
    return held_before(n, part, parts, tile);
}

void held_columns(std::size_t n, unsigned part, unsigned parts, std::size_t tile, std::size_t* columns)
{
    std::size_t j = 0;
    for (std::size_t t = part; t * tile < n; t += parts)
        for (std::size_t c = t * tile; c < (t + 1) * tile && c < n; ++c)
            columns[j++] = c;
}

std::size_t first_held_from(std::size_t c, unsigned part, unsigned parts, std::size_t tile)
{
    return held_before(c, part, parts, tile);
}

}  // namespace distributed
