#include "Kestrix/model/ClusterTable.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace kestrix {

namespace {

constexpr size_t smallestIndex = 64;
// An index grows by doubling on the heap up to this many bytes, and from there straight to one large
// page. The heap's steps between fault their memory in a small page at a time, some ten
// microseconds a page here: the steps from 128 KiB to 1 MiB cost 6 ms, more than the larger steps'
// faults together, for an index a screen of marked text outgrows in moments.
constexpr size_t largestHeapIndexBytes = size_t{64} << 10;

// The slot count an index of `slotCount` slots grows to.
size_t grownSlotCount(size_t slotCount, size_t slotBytes)
{
    const size_t doubled = 2 * slotCount;
    const size_t bytes = doubled * slotBytes;
    constexpr size_t largePage = LargePageAllocator<char>::largePage;
    return bytes > largestHeapIndexBytes && bytes < largePage ? largePage / slotBytes : doubled;
}

// A reclaim is due after 1/32 of its search's cost in texts interned or refused: a table full of
// texts in use then costs about one search of 32 cells per refused text.
constexpr size_t reclaimWorkShare = 32;

} // namespace

ClusterTable::ClusterTable(size_t capacity)
    : capacity_(std::min(capacity, maximumCapacity))
{
}

void ClusterTable::setCapacity(size_t capacity)
{
    capacity_ = std::min(capacity, maximumCapacity);
}

ClusterTable::ArenaHeader ClusterTable::arenaHeaderOf(uint32_t index) const
{
    ArenaHeader header{};
    std::memcpy(&header, arena_.data() + arenaOffsets_[index], sizeof header);
    return header;
}

uint32_t ClusterTable::hashOf(uint64_t slot) const
{
    const uint64_t word = wordOfSlot(slot);
    if (word != 0) {
        return shortKey(word, lengthOfWord(word)).hash;
    }
    return arenaHeaderOf(indexOfSlot(slot)).hash;
}

std::string_view ClusterTable::textAt(size_t position) const
{
    const uint64_t slot = slotAt(position);
    const uint64_t word = wordOfSlot(slot);
    if (word != 0) {
        // The slot lies in memory in little-endian order: the word's bytes follow the index's.
        return {reinterpret_cast<const char *>(&slots_[position]) + indexBits / 8, lengthOfWord(word)};
    }
    const uint32_t index = indexOfSlot(slot);
    return {arena_.data() + arenaOffsets_[index] + sizeof(ArenaHeader), arenaHeaderOf(index).length};
}

size_t ClusterTable::slotFor(std::string_view text, Key key) const
{
    const size_t mask = slots_.size() - 1;
    for (size_t position = key.hash & mask;; position = (position + 1) & mask) {
        const uint64_t slot = slotAt(position);
        if (slot == 0) {
            return position;
        }
        const uint64_t word = wordOfSlot(slot);
        if (key.word != 0 ? word == key.word
                          : word == 0 && arenaHeaderOf(indexOfSlot(slot)).hash == key.hash &&
                                textAt(position) == text) {
            return position;
        }
    }
}

std::optional<uint32_t> ClusterTable::find(std::string_view text) const
{
    if (text.empty() || slots_.empty()) {
        return std::nullopt;
    }
    const uint64_t slot = slotAt(slotFor(text, keyOf(text)));
    if (slot == 0) {
        return std::nullopt;
    }
    return indexOfSlot(slot);
}

uint32_t ClusterTable::internSlowly(std::string_view text, Key key)
{
    if (text.empty()) {
        return refused;
    }
    if (slots_.empty()) {
        resizeIndex(smallestIndex);
    }
    const size_t position = slotFor(text, key);
    if (const uint64_t slot = slotAt(position); slot != 0) {
        return indexOfSlot(slot);
    }
    return insert(text, key, position);
}

uint32_t ClusterTable::insert(std::string_view text, Key key, size_t position)
{
    ++workSinceReclaim_;
    constexpr size_t arenaLimit = std::numeric_limits<uint32_t>::max();
    const bool arenaHasRoom =
        key.word != 0 || (arena_.size() + sizeof(ArenaHeader) <= arenaLimit &&
                          text.size() <= arenaLimit - arena_.size() - sizeof(ArenaHeader));
    if (isFull() || !arenaHasRoom) {
        return refused;
    }
    uint32_t index = 0;
    if (!freeIndices_.empty()) {
        index = freeIndices_.back();
        freeIndices_.pop_back();
    } else {
        index = static_cast<uint32_t>(positions_.size());
        positions_.push_back(freeIndex);
    }
    ++size_;
    // At most half the slots are taken, so a probe stays short and always ends at an empty slot.
    if (size_ * 2 > slots_.size()) {
        resizeIndex(grownSlotCount(slots_.size(), sizeof(uint64_t)));
        position = slotFor(text, key);
    }
    setSlot(position, makeSlot(text, key, index));
    positions_[index] = static_cast<uint32_t>(position);
    return index;
}

uint64_t ClusterTable::makeSlot(std::string_view text, Key key, uint32_t index)
{
    if (key.word == 0) {
        if (arenaOffsets_.size() <= index) {
            arenaOffsets_.resize(index + 1);
        }
        arenaOffsets_[index] = static_cast<uint32_t>(arena_.size());
        const ArenaHeader header{key.hash, static_cast<uint32_t>(text.size())};
        const auto *const headerBytes = reinterpret_cast<const char *>(&header);
        arena_.insert(arena_.end(), headerBytes, headerBytes + sizeof header);
        arena_.insert(arena_.end(), text.begin(), text.end());
    }
    return key.word << indexBits | (index + 1);
}

void ClusterTable::resizeIndex(size_t slotCount)
{
    const std::vector<uint64_t, LargePageAllocator<uint64_t>> old = std::move(slots_);
    slots_.assign(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (uint64_t slot : old) {
        if (slot != 0) {
            if constexpr (std::endian::native == std::endian::big) {
                slot = __builtin_bswap64(slot);
            }
            size_t position = hashOf(slot) & mask;
            while (slots_[position] != 0) {
                position = (position + 1) & mask;
            }
            setSlot(position, slot);
            positions_[indexOfSlot(slot)] = static_cast<uint32_t>(position);
        }
    }
}

std::string_view ClusterTable::text(uint32_t index) const
{
    if (index >= positions_.size() || positions_[index] == freeIndex) {
        return {};
    }
    return textAt(positions_[index]);
}

bool ClusterTable::reclaimIsDue() const
{
    return isFull() && workSinceReclaim_ >= workBeforeNextReclaim_;
}

size_t ClusterTable::reclaim(std::span<const uint64_t> inUse, size_t searchCost)
{
    workSinceReclaim_ = 0;
    workBeforeNextReclaim_ = searchCost / reclaimWorkShare;
    const size_t freed = freeUnusedTexts(inUse);
    size_ -= freed;
    // Every free index, the lowest last; without a branch per index, as which ones are free
    // follows no pattern.
    const uint32_t limit = indexLimit();
    freeIndices_.resize(limit);
    size_t count = 0;
    for (uint32_t index = limit; index-- > 0;) {
        freeIndices_[count] = index;
        count += positions_[index] == freeIndex ? 1 : 0;
    }
    freeIndices_.resize(count);
    if (garbageBytes_ * 2 > arena_.size()) {
        compactArena();
    }
    return freed;
}

// Frees every index in use in the table whose bit in `inUse` is clear. The slots of the texts freed
// lie anywhere: each is fetched a few texts ahead, so their reads overlap instead of waiting one
// after the other.
size_t ClusterTable::freeUnusedTexts(std::span<const uint64_t> inUse)
{
    std::vector<uint32_t> freeing(indexLimit());
    size_t count = 0;
    for (uint32_t index = 0; index < indexLimit(); ++index) {
        const size_t word = index / 64;
        const bool used = word < inUse.size() && ((inUse[word] >> (index % 64)) & 1) != 0;
        freeing[count] = index;
        count += positions_[index] != freeIndex && !used ? 1 : 0;
    }
    constexpr size_t ahead = 16;
    size_t garbage = 0;
    for (size_t k = 0; k < count; ++k) {
        if (k + ahead < count) {
            __builtin_prefetch(&slots_[positions_[freeing[k + ahead]]]);
        }
        const uint32_t index = freeing[k];
        if (wordOfSlot(slotAt(positions_[index])) == 0) {
            garbage += sizeof(ArenaHeader) + arenaHeaderOf(index).length;
        }
        erase(positions_[index]);
        positions_[index] = freeIndex;
    }
    garbageBytes_ += garbage;
    return count;
}

// Empties a slot and moves later slots of the same probe run back into the gap, so that every text
// stays reachable from its home slot without markers for removed ones.
void ClusterTable::erase(size_t position)
{
    const size_t mask = slots_.size() - 1;
    size_t hole = position;
    for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
        const uint64_t slot = slotAt(next);
        const size_t home = homeOf(hashOf(slot));
        // The slot may move back when its home is not between the hole and itself.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            setSlot(hole, slot);
            positions_[indexOfSlot(slot)] = static_cast<uint32_t>(hole);
            hole = next;
        }
    }
    slots_[hole] = 0;
}

void ClusterTable::compactArena()
{
    std::vector<char> compacted;
    compacted.reserve(arena_.size() - garbageBytes_);
    for (uint32_t index = 0; index < indexLimit(); ++index) {
        if (positions_[index] != freeIndex && wordOfSlot(slotAt(positions_[index])) == 0) {
            const char *const from = arena_.data() + arenaOffsets_[index];
            const size_t bytes = sizeof(ArenaHeader) + arenaHeaderOf(index).length;
            arenaOffsets_[index] = static_cast<uint32_t>(compacted.size());
            compacted.insert(compacted.end(), from, from + bytes);
        }
    }
    arena_ = std::move(compacted);
    garbageBytes_ = 0;
}

} // namespace kestrix
