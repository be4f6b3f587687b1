#pragma once

// Cell codes that spell their cluster: a printable ASCII character with one or two marks of the
// Combining Diacritical Marks block (U+0300 to U+036F), the most common clusters by far (decomposed
// Latin, Vietnamese, transliteration). Such a cluster takes no place in the cluster table, so it is
// neither looked up nor hashed when printed, is never reclaimed, and cannot fill the table.
//
// A code is firstCode plus the letter in bits 14-20, the first mark's place in the block
// in bits 7-13 and the second's place plus one (0: none) in bits 0-6. Every text of this shape gets
// this code and no other, so that equal clusters keep equal codes whatever path printed them.

#include "Kestrix/model/ClusterTable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrix::markedLetter {

// Above every interned cluster's code and within the 23 bits a cell's code holds.
inline constexpr int32_t firstCode = 0x600000;
inline constexpr uint32_t markCount = 0x70;
inline constexpr uint32_t firstMark = 0x300;

constexpr bool isMarkedLetterCode(int32_t code)
{
    return code >= firstCode;
}

// The place in the block of the mark whose two UTF-8 bytes are `pair` (the lead in the low byte);
// markCount or more for anything else.
constexpr uint32_t markPlace(uint32_t pair)
{
    const uint32_t lead = pair & 0xFF;
    const uint32_t trail = pair >> 8 & 0xFF;
    const bool isTwoByteForm = (lead & 0xFE) == 0xCC && (trail & 0xC0) == 0x80;
    return isTwoByteForm ? ((lead & 1) << 6 | (trail & 0x3F)) : markCount;
}

// The code of the letter and the marks at these places (`second` markCount for none).
constexpr int32_t codeOf(uint32_t letter, uint32_t first, uint32_t second)
{
    const uint32_t secondPlusOne = second < markCount ? second + 1 : 0;
    return firstCode + static_cast<int32_t>(letter << 14 | first << 7 | secondPlusOne);
}

// The code of a text of one to five bytes held as a word (ClusterTable::Key::word: its first byte
// in the low byte, zeros past its end, the last byte not zero); 0 for a text of any other shape.
constexpr int32_t codeOfWord(uint64_t word)
{
    const auto letter = static_cast<uint32_t>(word & 0xFF);
    const uint32_t first = markPlace(static_cast<uint32_t>(word >> 8 & 0xFFFF));
    const uint64_t rest = word >> 24;
    const uint32_t second = rest == 0 ? markCount : markPlace(static_cast<uint32_t>(rest));
    if (letter < 0x20 || letter > 0x7E || first >= markCount || rest > 0xFFFF ||
        (rest != 0 && second >= markCount)) {
        return 0;
    }
    return codeOf(letter, first, second);
}

// The code of the text; 0 for a text of any other shape.
inline int32_t codeOfText(std::string_view text)
{
    return codeOfWord(ClusterTable::keyOf(text).word);
}

// Appends the text a marked letter's code spells.
inline void appendText(std::string &text, int32_t code)
{
    const auto bits = static_cast<uint32_t>(code - firstCode);
    auto appendMark = [&text](uint32_t place) {
        const uint32_t mark = firstMark + place;
        text += static_cast<char>(0xC0 | mark >> 6);
        text += static_cast<char>(0x80 | (mark & 0x3F));
    };
    text += static_cast<char>(bits >> 14 & 0x7F);
    appendMark(bits >> 7 & 0x7F);
    if (const uint32_t secondPlusOne = bits & 0x7F) {
        appendMark(secondPlusOne - 1);
    }
}

} // namespace kestrix::markedLetter
