/*
 * Keeps two maps under one mutex: codes to entries holding a payload and its hold count, and
 * payload views back to codes, so `create` finds a live payload by its bytes and `lookup` finds it
 * by its code. New codes come from a counter, then from the queue of codes that `dropHolds` freed;
 * `release` erases without queueing. `create` and `eraseLocked` keep `retainedBytes_` equal to the
 * sum of `retainedSize` over the kept payloads.
 */
#include "Kestrix/model/AtomTable.h"

namespace kestrix {

namespace {

// About what a payload's two map nodes and its string's header take besides its bytes.
constexpr size_t entryOverhead = 96;

} // namespace

AtomTable::AtomTable(size_t maximumRetainedBytes)
    : maximumRetainedBytes_(maximumRetainedBytes)
{
}

AtomTable &AtomTable::shared()
{
    static AtomTable table;
    return table;
}

size_t AtomTable::retainedSize(std::string_view payload)
{
    return payload.size() + entryOverhead;
}

std::optional<uint16_t> AtomTable::create(std::string_view payload)
{
    std::lock_guard lock(mutex_);
    if (auto existing = codes_.find(payload); existing != codes_.end()) {
        uint32_t &holds = payloads_.at(existing->second).holds;
        // Saturates at UINT32_MAX instead of wrapping to zero, which would make the count fall
        // short of the real holds.
        holds += holds < UINT32_MAX ? 1 : 0;
        return existing->second;
    }
    const size_t size = retainedSize(payload);
    // Written as a difference so it cannot overflow: `retainedBytes_` never exceeds the bound,
    // since every addition first passes this check.
    if (size > maximumRetainedBytes_ - retainedBytes_) {
        return std::nullopt;
    }
    const std::optional<uint16_t> code = takeCodeLocked();
    if (!code) {
        return std::nullopt;
    }
    // The entry's string is stored first so the key put in `codes_` can view it; the map node
    // keeps that string in place while the entry lives.
    const Entry &stored = payloads_.emplace(*code, Entry{std::string(payload), 1}).first->second;
    codes_.emplace(stored.payload, *code);
    retainedBytes_ += size;
    return code;
}

std::optional<uint16_t> AtomTable::takeCodeLocked()
{
    // `lastCode_` starts at 0, so the first code is 1; once it reaches 0xFFFE it stays there and
    // freed codes are taken oldest first.
    if (lastCode_ < lastUsableCode) {
        return ++lastCode_;
    }
    if (freedCodes_.empty()) {
        return std::nullopt;
    }
    const uint16_t code = freedCodes_.front();
    freedCodes_.pop_front();
    return code;
}

std::optional<std::string> AtomTable::lookup(uint16_t code) const
{
    std::lock_guard lock(mutex_);
    if (auto found = payloads_.find(code); found != payloads_.end()) {
        return found->second.payload;
    }
    return std::nullopt;
}

void AtomTable::release(uint16_t code)
{
    std::lock_guard lock(mutex_);
    if (auto found = payloads_.find(code); found != payloads_.end()) {
        eraseLocked(found, false);
    }
}

void AtomTable::dropHolds(std::span<const uint16_t> codes)
{
    std::lock_guard lock(mutex_);
    for (const uint16_t code : codes) {
        auto found = payloads_.find(code);
        // Only a drop that brings the count to zero erases, and only then is the code queued for
        // reuse.
        if (found != payloads_.end() && --found->second.holds == 0) {
            eraseLocked(found, true);
        }
    }
}

uint16_t AtomTable::lastCode() const
{
    std::lock_guard lock(mutex_);
    return lastCode_;
}

size_t AtomTable::retainedBytes() const
{
    std::lock_guard lock(mutex_);
    return retainedBytes_;
}

size_t AtomTable::count() const
{
    std::lock_guard lock(mutex_);
    return payloads_.size();
}

void AtomTable::eraseLocked(Entries::iterator entry, bool reusable)
{
    if (reusable) {
        freedCodes_.push_back(entry->first);
    }
    // The size is taken from the payload before either erase, and the `codes_` key goes before the
    // entry whose string it views.
    retainedBytes_ -= retainedSize(entry->second.payload);
    codes_.erase(entry->second.payload);
    payloads_.erase(entry);
}

} // namespace kestrix
