#pragma once

#include "Kestrix/model/CharData.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrix::cellwords {

// A cell's bytes as five 32-bit words. The writers of the print and clear paths put cells together
// from these in registers: a cell built in memory and read back in wider pieces than it was written
// stalls each read until the stores have drained.
using Words = std::array<uint32_t, 5>;
// A cell's bytes after its first word (payload and attribute), in one register.
using Tail = uint32_t __attribute__((vector_size(16)));

static_assert(sizeof(CharData) == sizeof(Words));
static_assert(sizeof(CharData) == sizeof(uint32_t) + sizeof(Tail));

// Whether code and width fill a cell's first word from its low bits, as bit-fields do on a
// little-endian machine. Told by the byte order: not every compiler can look at bit-fields in a
// constant expression, and a test holds the two ways of building a cell's first word together.
constexpr bool codeFillsLowBits()
{
    return std::endian::native == std::endian::little;
}

inline Words of(const CharData &cell)
{
    Words words;
    std::memcpy(words.data(), &cell, sizeof words);
    return words;
}

// A cell's first word: its code and width.
inline uint32_t head(int32_t code, int width)
{
    if constexpr (codeFillsLowBits()) {
        return (static_cast<uint32_t>(code) & 0xFFFFFF) | static_cast<uint32_t>(width) << 24;
    } else {
        CharData cell;
        cell.setValue(code, static_cast<int8_t>(width));
        uint32_t word = 0;
        std::memcpy(&word, &cell, sizeof word);
        return word;
    }
}

// The words of a cell with the null cell's code, width and payload and the given attribute, put
// together from the attribute's fields.
inline Words plain(const Attribute &attribute)
{
    if constexpr (!codeFillsLowBits()) {
        CharData cell;
        cell.attribute = attribute;
        return of(cell);
    } else {
        static_assert(offsetof(CharData, payload) == 4 && sizeof(TinyAtom) == 2);
        static_assert(offsetof(CharData, attribute) == 6 && sizeof(Attribute) == 14);
        static_assert(offsetof(Attribute, bg) == 4 && offsetof(Attribute, style) == 8 &&
                      offsetof(Attribute, underlineStyle) == 9 && offsetof(Attribute, underlineColor) == 10);
        uint32_t nullHead[2];
        std::memcpy(nullHead, &CharData::nullCell, sizeof nullHead);
        const auto fg = std::bit_cast<uint32_t>(attribute.fg);
        const auto bg = std::bit_cast<uint32_t>(attribute.bg);
        const uint32_t styles =
            attribute.style.rawValue() | (static_cast<uint32_t>(attribute.underlineStyle) << 8);
        const auto underlineColor = std::bit_cast<uint32_t>(attribute.underlineColor);
        return {nullHead[0], (nullHead[1] & 0xFFFF) | fg << 16, fg >> 16 | bg << 16, bg >> 16 | styles << 16,
                underlineColor};
    }
}

// Word by word, as the words were written: a wider comparison of words just stored would stall.
inline bool equal(const Words &a, const Words &b)
{
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k] != b[k]) {
            return false;
        }
    }
    return true;
}

// The words after the first, in one register.
inline Tail tailOf(const Words &words)
{
    return Tail{words[1], words[2], words[3], words[4]};
}

// Stores a whole cell from registers.
inline void store(CharData *cell, uint32_t head, Tail tail)
{
    auto *const bytes = reinterpret_cast<char *>(cell);
    std::memcpy(bytes, &head, sizeof head);
    std::memcpy(bytes + sizeof head, &tail, sizeof tail);
}

} // namespace kestrix::cellwords
