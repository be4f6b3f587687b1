#pragma once

// Where runs of print data end, eight bytes at a time, for the parser and the printer alike. Inline:
// every run of text starts with a scan, and a call costs as much as a short run's scan.

#include "Kestrix/core/NamedScalars.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrix::printable {

inline constexpr uint64_t ones = 0x0101010101010101ULL;
inline constexpr uint64_t highBits = 0x8080808080808080ULL;

[[gnu::always_inline]] inline uint64_t wordAt(const uint8_t *at)
{
    uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The top bit of each byte of `word` below 0x20: subtracting 0x20 borrows into a byte whose top bit
// was clear. Borrows only run towards later bytes, so the lowest flagged byte is the first one.
constexpr uint64_t controlBytes(uint64_t word)
{
    return (word - ones * 0x20) & ~word & highBits;
}

// The same for every byte that is not printable ASCII: a control, or a byte from 0x7F on, which
// adding 1 gives a top bit (carries, like borrows, run towards later bytes only).
constexpr uint64_t nonAsciiBytes(uint64_t word)
{
    return (((word + ones) | word) & highBits) | controlBytes(word);
}

// The place in its word of the first byte flagged in `flagged` (not 0), on a little-endian machine.
constexpr size_t firstFlagged(uint64_t flagged)
{
    return static_cast<size_t>(std::countr_zero(flagged)) / 8;
}

// The end of the printable ASCII from `i` on, up to `size`.
[[gnu::always_inline]] inline size_t asciiEnd(const uint8_t *bytes, size_t i, size_t size)
{
    constexpr size_t wordSize = sizeof(uint64_t);
    if constexpr (std::endian::native == std::endian::little) {
        const size_t start = i;
        for (; i + wordSize <= size; i += wordSize) {
            if (const uint64_t flagged = nonAsciiBytes(wordAt(bytes + i))) {
                return i + firstFlagged(flagged);
            }
        }
        if (i < size && size >= start + wordSize) {
            // The last eight bytes, overlapping bytes already found printable: no tail loop.
            const uint64_t flagged = nonAsciiBytes(wordAt(bytes + size - wordSize));
            return flagged == 0 ? size : size - wordSize + firstFlagged(flagged);
        }
    } else {
        while (i + wordSize <= size && nonAsciiBytes(wordAt(bytes + i)) == 0) {
            i += wordSize;
        }
    }
    while (i < size && isPrintableAscii(bytes[i])) {
        ++i;
    }
    return i;
}

// The first byte from `i` on below 0x20, or `size`.
[[gnu::always_inline]] inline size_t printDataEnd(const uint8_t *bytes, size_t i, size_t size)
{
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
            if (const uint64_t flagged = controlBytes(wordAt(bytes + i))) {
                return i + firstFlagged(flagged);
            }
        }
    } else {
        while (i + sizeof(uint64_t) <= size && controlBytes(wordAt(bytes + i)) == 0) {
            i += sizeof(uint64_t);
        }
    }
    while (i < size && bytes[i] >= 0x20) {
        ++i;
    }
    return i;
}

} // namespace kestrix::printable
