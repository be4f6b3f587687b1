#pragma once

// What the print path found once and keeps, so that text seen again costs a lookup instead of
// decoding, the grapheme rules and interning. Every entry names a cell code, and a code the cluster
// table frees may come back as another cluster: `clear` empties them all whenever codes are freed
// (Terminal::reclaimClusters), and nothing else empties them. A code the full table refused (one
// below firstClusterCode where a cluster was meant) is never kept, so its text is tried again.

#include "Kestrix/core/Terminal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace kestrix {

// The result of joining a scalar to a cell of a given code.
struct ClusterJoin {
    enum class Outcome : uint8_t {
        unknown,
        // The scalar starts a cell of its own.
        breaks,
        // The cell holds as many scalars as a cluster may.
        clusterFull,
        // A variation selector after something that has no variations: dropped.
        selectsNothing,
        // The cell's code becomes `code`.
        joins,
    };
    int32_t previousCode = 0;
    uint32_t scalar = 0;
    int32_t code = 0;
    Outcome outcome = Outcome::unknown;
};

struct PrintCaches {
    // The interned code of a scalar above the Basic Multilingual Plane. Keyed by the scalar,
    // direct-mapped on its low bits: emoji repeat.
    struct AstralCode {
        uint32_t scalar = 0;
        int32_t code = 0;
    };
    // The code of an emoji sequence (a pictograph with zero-width joiners, pictographs and skin
    // tones after it) or a flag, keyed by its UTF-8 bytes.
    struct EmojiSequence {
        static constexpr size_t longest = 27;
        uint8_t length = 0;
        std::array<char, longest> bytes{};
        int32_t code = 0;
    };
    // The cell last written for an emoji cluster (a single emoji, a sequence or a flag), placed by
    // its first scalar and what continues it (emojiClusterSlot): the whole cluster's bytes and a mask of
    // them, so that it is told from the bytes at hand with a few word compares and no branch on its kind.
    struct EmojiCluster {
        std::array<uint64_t, 4> bytes{};
        std::array<uint64_t, 4> mask{};
        int32_t code = 0;
        uint8_t length = 0;
        int8_t width = 0;
        bool flag = false;
    };

    // The code of a letter of ASCII and one plain mark of two bytes, the cluster of accented text,
    // keyed by those three bytes as one little-endian number.
    struct MarkedLetter {
        uint32_t bytes = 0;
        int32_t code = 0;
    };

    std::array<AstralCode, 256> astralCodes{};
    // Keyed by the cell's code and the scalar, in sets of two: text in a few scripts joins a few
    // thousand distinct pairs, which fit; the entry used last in a set stays, the other makes room.
    std::array<ClusterJoin, 4096> clusterJoins{};
    std::array<EmojiSequence, 64> emojiSequences{};
    std::array<EmojiCluster, 256> emojiClusters{};
    std::array<MarkedLetter, 4096> markedLetters{};

    void clear()
    {
        astralCodes.fill({});
        clusterJoins.fill({});
        emojiSequences.fill({});
        emojiClusters.fill({});
        markedLetters.fill({});
    }

    AstralCode &astralCodeSlot(uint32_t scalar) { return astralCodes[scalar % astralCodes.size()]; }

    // Where the code of the letter and mark of these three bytes is kept: by the letter's low five
    // bits and the mark's low seven, so that a to z with each of U+0300 to U+037F have places of
    // their own.
    MarkedLetter &markedLetterSlot(uint32_t bytes) { return markedLetters[markedLetterPlace(bytes)]; }
    static size_t markedLetterPlace(uint32_t bytes)
    {
        return ((bytes & 0x1F) | (bytes >> 11 & 0x7E0) | (bytes << 3 & 0x800)) %
               std::tuple_size_v<decltype(markedLetters)>;
    }
    // The code kept for the letter at `at` and the mark of two bytes after it, when the `left` bytes
    // from `at` on start with them and nothing after the mark may continue their cluster (a lead
    // might start another mark; the end of the bytes ends it); 0 when not.
    int32_t knownMarkedLetterCode(const uint8_t *at, size_t left) const
    {
        if (left < 3 || (left > 3 && at[3] >= 0xC0)) {
            return 0;
        }
        const uint32_t bytes = at[0] | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16;
        const MarkedLetter &known = markedLetters[markedLetterPlace(bytes)];
        return known.bytes == bytes ? known.code : 0;
    }

    // The two entries where a join of the scalar to a cell of the code may be kept.
    ClusterJoin *clusterJoinSet(int32_t code, uint32_t scalar)
    {
        constexpr int setBits = std::countr_zero(std::tuple_size_v<decltype(clusterJoins)> / 2);
        const uint32_t hash = static_cast<uint32_t>(code) * 0x9E3779B1U ^ scalar * 0x85EBCA77U;
        return &clusterJoins[(hash >> (32 - setBits)) * 2];
    }

    // Where the code of the emoji sequence of these bytes (at least five) is kept, if it is.
    EmojiSequence &emojiSequenceSlot(const char *text, size_t length)
    {
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, text, sizeof first);
        std::memcpy(&last, text + length - sizeof last, sizeof last);
        const uint32_t hash = (first * 0x9E3779B1U ^ last * 0x85EBCA77U) + static_cast<uint32_t>(length);
        return emojiSequences[(hash >> 16) % emojiSequences.size()];
    }

    // Where the cluster last written for the cluster at `text` (twelve bytes at hand) is kept: by its
    // first scalar and, when that is of four bytes and a skin tone, a regional indicator, or a
    // zero-width joiner and a scalar of four bytes come right after it, by the last byte of that
    // scalar too, so that a base's toned forms, its sequences and the flags of one letter each have a
    // place of their own. Bytes past the cluster change the place only where they would continue it,
    // and then it is another cluster.
    EmojiCluster &emojiClusterSlot(const uint8_t *text)
    {
        uint32_t first = 0;
        uint32_t after = 0;
        std::memcpy(&first, text, sizeof first);
        std::memcpy(&after, text + sizeof first, sizeof after);
        if constexpr (std::endian::native == std::endian::big) {
            first = __builtin_bswap32(first);
            after = __builtin_bswap32(after);
        }
        // A scalar of three bytes is placed by its own bytes, its last two where a longer one's are;
        // shifted without a branch, as words of emoji mix both.
        const bool fourBytes = text[0] >= 0xF0;
        first <<= 8 * static_cast<uint32_t>(!fourBytes);
        // U+1F3FB to U+1F3FF and U+1F1E6 to U+1F1FF differ from one another in their last byte; a
        // joiner's scalar is told by its last byte.
        // Masks rather than branches: which kind comes next follows no pattern.
        const uint32_t toneOrIndicator =
            0U - static_cast<uint32_t>(fourBytes & ((after & 0xF7FFFF) == 0x879FF0));
        const uint32_t joined = 0U - static_cast<uint32_t>(fourBytes & (after == 0xF08D80E2));
        const uint32_t extra = (((after >> 24) | 0x100) & toneOrIndicator) | ((text[10] | 0x200U) & joined);
        // Emoji differ in the low bits of their last two bytes; a multiply would cost more, and the
        // next cluster's place waits on this.
        const uint32_t place = (first >> 24) ^ (first >> 11) ^ (extra << 3) ^ (extra >> 2);
        return emojiClusters[place % emojiClusters.size()];
    }
};

// Terminal holds the caches in storage of their size, made in its constructor and never destroyed.
inline PrintCaches &Terminal::printCaches()
{
    static_assert(sizeof(PrintCaches) == printCachesSize,
                  "printCachesSize in Terminal.h must follow the caches");
    static_assert(alignof(PrintCaches) == printCachesAlignment);
    static_assert(std::is_trivially_destructible_v<PrintCaches>);
    return *std::launder(reinterpret_cast<PrintCaches *>(printCachesStorage_));
}

} // namespace kestrix
