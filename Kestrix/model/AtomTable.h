#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrix {

// Cell payloads (hyperlink parameters and URI) behind 16-bit codes, so cells stay plain data.
// Codes run from 1 to 0xFFFE; a payload that already has a live code gets that code again instead of
// a new one. Each payload counts its holds and goes with the last one, so a terminal gives back what
// its cells no longer use while another terminal's cells keep it. A code whose payload went with its
// last hold names nothing any more and is handed out again once the fresh codes are used up, so the
// links a host made long ago never leave any terminal of the process without codes. A code removed
// by `release`, whoever may still hold it, is never handed out again. The bytes the payloads take are
// bounded as well as their count. Guarded by a mutex: the table is shared by every terminal of the
// process.
class AtomTable {
public:
    static constexpr uint16_t lastUsableCode = 0xFFFE;
    // Enough for every code to hold a link of a thousand bytes; a host cannot make it hold more.
    static constexpr size_t defaultMaximumRetainedBytes = 64 * 1024 * 1024;

    explicit AtomTable(size_t maximumRetainedBytes = defaultMaximumRetainedBytes);

    // The one table of the process, behind `TinyAtom`.
    static AtomTable &shared();

    // What an entry of `payload` counts towards the bound: its bytes and the entry's own
    // bookkeeping, so that many tiny payloads count too.
    static size_t retainedSize(std::string_view payload);

    // The code of `payload` with one more hold on it. Nothing when every code names a payload, or
    // when a new payload would take the table past its byte bound; a live payload is found either way.
    std::optional<uint16_t> create(std::string_view payload);
    std::optional<std::string> lookup(uint16_t code) const;
    // Removes the payload of `code` whatever holds it; the code is not handed out again, since a
    // holder may still refer to it.
    void release(uint16_t code);
    // Gives back one hold on each code; a payload goes with its last hold. Unknown codes are skipped.
    void dropHolds(std::span<const uint16_t> codes);

    // The highest code handed out so far.
    uint16_t lastCode() const;
    // The sum of `retainedSize` over the payloads kept.
    size_t retainedBytes() const;
    size_t count() const;

private:
    struct Entry {
        std::string payload;
        uint32_t holds = 0;
    };
    using Entries = std::unordered_map<uint16_t, Entry>;

    // `reusable`: no holder refers to the code any more, so it may name another payload.
    void eraseLocked(Entries::iterator entry, bool reusable);
    std::optional<uint16_t> takeCodeLocked();

    const size_t maximumRetainedBytes_;
    mutable std::mutex mutex_;
    Entries payloads_;
    // The keys view the payloads above, so each payload is stored once; map nodes never move, and
    // an entry's key goes before its payload does.
    std::unordered_map<std::string_view, uint16_t> codes_;
    uint16_t lastCode_ = 0;
    // Codes that went with their last hold, oldest first: fresh codes go first, and a freed code then
    // waits as long as it can before it names another payload.
    std::deque<uint16_t> freedCodes_;
    size_t retainedBytes_ = 0;
};

} // namespace kestrix
