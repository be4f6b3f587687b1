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
    // The cell last written for an emoji cluster (a single emoji, a sequence or a flag), keyed by
    // the bytes of its first scalar: the whole cluster's bytes and a mask of them, so that it is told
    // from the bytes at hand with a few word compares and no branch on its kind.
    struct EmojiCluster {
        std::array<uint64_t, 4> bytes{};
        std::array<uint64_t, 4> mask{};
        int32_t code = 0;
        uint8_t length = 0;
        int8_t width = 0;
        bool flag = false;
    };

    std::array<AstralCode, 256> astralCodes{};
    // Keyed by the cell's code and the scalar, in sets of two: text in a few scripts joins a few
    // thousand distinct pairs, which fit; the entry used last in a set stays, the other makes room.
    std::array<ClusterJoin, 4096> clusterJoins{};
    std::array<EmojiSequence, 64> emojiSequences{};
    std::array<EmojiCluster, 64> emojiClusters{};

    void clear()
    {
        astralCodes.fill({});
        clusterJoins.fill({});
        emojiSequences.fill({});
        emojiClusters.fill({});
    }

    AstralCode &astralCodeSlot(uint32_t scalar) { return astralCodes[scalar % astralCodes.size()]; }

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

    // Where the cluster last written for the first scalar at `text` (four bytes at hand) is kept.
    EmojiCluster &emojiClusterSlot(const uint8_t *text)
    {
        uint32_t first = 0;
        std::memcpy(&first, text, sizeof first);
        // A scalar of three bytes is placed by its own bytes, its last two where a longer one's are;
        // shifted without a branch, as words of emoji mix both.
        const uint32_t shift = 8 * static_cast<uint32_t>(text[0] < 0xF0);
        if constexpr (std::endian::native == std::endian::little) {
            first <<= shift;
        } else {
            first >>= shift;
        }
        // Emoji differ in the low bits of their last two bytes; a multiply would cost more, and the
        // next cluster's place waits on this.
        return emojiClusters[((first >> 24) ^ (first >> 13)) % emojiClusters.size()];
    }
};

// Terminal holds the caches in storage of their size, made in its constructor and never destroyed.
inline PrintCaches &Terminal::printCaches()
{
    static_assert(sizeof(PrintCaches) == printCachesSize);
    static_assert(alignof(PrintCaches) == printCachesAlignment);
    static_assert(std::is_trivially_destructible_v<PrintCaches>);
    return *std::launder(reinterpret_cast<PrintCaches *>(printCachesStorage_));
}

} // namespace kestrix
