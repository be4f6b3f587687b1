#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrix {

// Tables of rows kept in the order of a number the rows are found by (a mode's, an OSC's), each
// number once, so a lookup can halve its way there. `number` names the member that holds it.

template <auto number, class Row, size_t count>
consteval bool ascendsByNumber(const std::array<Row, count> &rows)
{
    for (size_t i = 1; i < count; ++i) {
        if (rows[i - 1].*number >= rows[i].*number) {
            return false;
        }
    }
    return true;
}

// The row of `wanted`; none when the table has no such number.
template <auto number, class Row, size_t count>
const Row *findByNumber(const std::array<Row, count> &rows, int64_t wanted)
{
    const auto found = std::lower_bound(rows.begin(), rows.end(), wanted,
                                        [](const Row &row, int64_t n) { return row.*number < n; });
    return found != rows.end() && (*found).*number == wanted ? &*found : nullptr;
}

} // namespace kestrix
