// The print path: runs of ASCII and UTF-8 to cells, with what its loop inlines (the caches read by
// bytes, printByte and putCell, cellCodeOfScalar, cellEndsWithJoiner, the emoji sequences joined by
// their bytes) and printScalar, the reference, kept in this one file so that the loop compiles as
// one piece (see TerminalJoining.cpp). Joining a scalar into the cell printed last is in
// TerminalJoining.cpp, the C0 controls in TerminalControls.cpp.
//
// A run of print data reaches a cell by one of these tiers, fastest first. printScalar, one scalar
// at a time through Buffer::putCharacter, is the reference: every other tier leaves the cells, the
// cursor and the record of the last cell written (what the next scalar may join) that printScalar
// leaves, and tests/support/PrintedState.h and fuzz/PrintRunFuzzer.cpp hold them to it. Each fast
// tier asserts what it relies on; the sanitizer build checks those assertions.
//
// Every tier wraps at Buffer::rightEdge: the right margin, or the screen's edge for text printed
// right of it. One column past the margin counts as waiting to wrap there only while the buffer's
// record of the last cell printed says printing left the cursor there; forgetting that record with
// margins on first puts such a cursor back on the margin (endWaitsToWrapAtMargin). A cluster dropped at the
// edge without wraparound is remembered (Buffer::droppedRow and its code), so what continues it goes too.
//
//   handlePrint           printable ASCII that fits the cursor's line (Buffer::putAsciiWithinLine).
//   printAsciiAcrossLines printable ASCII past the right edge, wrapping with no margins or insert mode.
//   printRunInPieces      the rest: bytes owed to the previous run, then per piece
//     Buffer::putAsciiRun   ASCII not followed by UTF-8: wraps, margins.
//     printByte             a byte that is a character by itself (a character set, Latin-1).
//     printUnicodeRun       UTF-8 and the ASCII between it, written in place by a CellWriter. Its
//                           steps (UnicodeRun) are, in the order the loop tries them:
//       putThreeByteScalarsAlone  words of ideographs and syllables, no lookup.
//       putEmojiClusters          words of emoji written before, found by their bytes.
//       takeAscii                 letters, and plain marks after the last one: one or two of
//                                 U+0300 to U+036F spelled in the code, others ClusterLookahead.
//       takeKnownAstral           a scalar above the BMP or an emoji sequence or flag seen before.
//       putScalarAlone            a scalar that takes a cell of its own, and the emoji sequence
//                                 it starts (joinEmojiSequence).
//       offer...                  a scalar that may join the cell written last: flags, selectors,
//                                 runs of plain marks, anything else through clusterJoin.
//       printGenerally            whatever the steps do not know: printScalar itself.
//
// What the tiers remember (PrintCaches.h). Each entry names a cell code, so all five are emptied
// together, and only, when the cluster table frees codes (reclaimClusters):
//   astralCodes     scalar -> code, 256 entries, direct-mapped by the scalar.
//   clusterJoins    (cell code, scalar) -> ClusterJoin, 4096 entries in sets of two.
//   emojiSequences  a sequence's or flag's bytes -> code, 64 entries, by its first and last bytes.
//   markedLetters   a letter of ASCII and one mark of two bytes -> code, 4096 entries (marks
//                   the code spells never get there).
//   emojiClusters   a cluster's first scalar (and the tone, indicator or joined scalar after it) ->
//                   its bytes, code and width, 256 entries.
// Other state, none of it holding codes: a ClusterLookahead lives for one printUnicodeRun (a ring of
// 16 clusters looked up ahead, whose slots in the cluster table it fetches early); twoByteMarks, the
// bitmap of marks, is built once and never changes; readingBuffer carries a sequence cut off at the
// end of a run, or continuation bytes still to skip, to the next run.

#include "Kestrix/core/ClusterLookahead.h"
#include "Kestrix/core/MarkedLetterCodes.h"
#include "Kestrix/core/NamedScalars.h"
#include "Kestrix/core/PrintCaches.h"
#include "Kestrix/core/PrintableBytes.h"
#include "Kestrix/core/ScalarProperties.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/UnicodeUtil.h"
#include "Kestrix/model/CellWriter.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <unicode/uchar.h>

namespace kestrix {

namespace {

using utf8::Decoded;
using utf8::isContinuation;
using utf8::sequenceLengths;

// The end of the run of printable ASCII from `i` on.
[[gnu::always_inline]] inline size_t printableAsciiEnd(ByteSpan bytes, size_t i)
{
    return printable::asciiEnd(bytes.data(), i, bytes.size());
}

// The four bytes from `at` on, all at hand, as one word, the first in its low byte.
uint32_t wordAtHand(const uint8_t *at)
{
    uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap32(word);
    }
    return word;
}

// The same up to `end`. Past it the word holds 0xC0, which neither continues a sequence nor is
// ASCII, so a sequence cut off there reads as invalid.
uint32_t wordAt(const uint8_t *at, const uint8_t *end)
{
    constexpr uint32_t padding = 0xC0C0C0C0;
    if (end - at >= static_cast<std::ptrdiff_t>(sizeof(uint32_t))) [[likely]] {
        return wordAtHand(at);
    }
    uint32_t word = padding;
    for (int k = 0; at + k < end; ++k) {
        word = (word & ~(0xFFU << (8 * k))) | static_cast<uint32_t>(at[k]) << (8 * k);
    }
    return word;
}

// What the scalar that starts a word read by wordAt is. Each is one test without a branch, so that a
// caller may combine them with `&` and `|`.
bool startsWithJoiner(uint32_t word)
{
    return (word & 0xFFFFFF) == 0x8D80E2;
}

bool startsWithEmojiPresentationSelector(uint32_t word)
{
    return (word & 0xFFFFFF) == 0x8FB8EF;
}

// U+1F3FB to U+1F3FF.
bool startsWithSkinTone(uint32_t word)
{
    return ((word & 0xFFFFFF) == 0x8F9FF0) & ((word >> 24) - 0xBB <= 0xBF - 0xBB);
}

// U+1F1E6 to U+1F1FF.
bool startsWithRegionalIndicator(uint32_t word)
{
    return ((word & 0xFFFFFF) == 0x879FF0) & ((word >> 24) - 0xA6 <= 0xBF - 0xA6);
}

// Where a step that writes a word of cells stopped (where it started when it wrote none), where the
// bytes of the last cell it wrote start, and where they end when the cell holds one scalar alone
// (SIZE_MAX when not).
struct WordWritten {
    size_t end;
    size_t lastStart;
    size_t lastSingleEnd;
};

// Writes the scalars of three bytes from `i` on that print alone (ideographs, syllables and most
// symbols of the Basic Multilingual Plane), each in a cell of its own, and a space before one of
// them, as between words of such text: the cell before them must be known not to end with a
// zero-width joiner. A space and the scalar after it are taken in one step, without a branch on
// whether the space is there, and the writer's place stays in registers. It stops at any other
// byte, a scalar that joins or may join, an invalid or cut sequence and a cell that does not fit
// before the edge, all left to the general loop.
WordWritten putThreeByteScalarsAlone(CellWriter &out, ByteSpan bytes, size_t i)
{
    const CellWriter::Place place = out.place();
    int64_t room = place.limit - place.x;
    if (room <= 0) {
        return {i, i, SIZE_MAX};
    }
    const uint8_t *const data = bytes.data();
    const uint8_t *const end = data + bytes.size();
    const uint8_t *at = data + i;
    const ScalarProperties *const properties = ScalarProperties::table();
    const CellWriter::Tail tail = out.tail();
    const uint32_t spaceHead = CellWriter::headOf(' ', 1);
    CharData *const first = place.cells + place.x;
    CharData *cell = first;
    // One step: a space if there is one and a scalar; false when it takes nothing.
    // clang-format off
    auto step = [&](uint32_t word) __attribute__((always_inline)) {
        // clang-format on
        // A space and a lead of three bytes after it: the scalar is read one byte on.
        const uint32_t space = (word & 0xF0FF) == 0xE020 ? 1 : 0;
        const uint32_t sequence = word >> (8 * space);
        const uint32_t scalar = (sequence & 0x0F) << 12 | (sequence & 0x3F00) >> 2 | (sequence >> 16 & 0x3F);
        const ScalarProperties scalarProperties = properties[scalar];
        const int64_t width = scalarProperties.width();
        // Overlong forms are invalid; a surrogate does not print alone; a sequence cut off at the
        // end reads padding.
        if ((sequence & 0xC0C0F0) != 0x8080E0 || scalar < 0x800 || !scalarProperties.printsAlone() ||
            static_cast<int64_t>(space) + width > room) {
            return false;
        }
        // The space first; the scalar's cell goes over it when there is none, and a narrow cell goes
        // over its own continuation, so that it leaves its neighbour alone.
        CellWriter::store(cell, spaceHead, tail);
        cell += space;
        CellWriter::store(cell + width - 1, CellWriter::continuationHead, tail);
        CellWriter::store(cell, CellWriter::headOf(static_cast<int32_t>(scalar), static_cast<int>(width)),
                          tail);
        cell += width;
        room -= static_cast<int64_t>(space) + width;
        at += space + 3;
        return true;
    };
    // Four bytes at hand as one load; the last three, if it comes to them, padded. A step that takes
    // nothing leaves four or more bytes, so the loop's one exit tells the two cases apart.
    while (end - at >= 4 && step(wordAtHand(at))) {
    }
    if (end - at == 3) {
        step(wordAt(at, end));
    }
    const auto stopped = static_cast<size_t>(at - data);
    if (cell == first) {
        return {stopped, stopped, SIZE_MAX};
    }
    // The last cell is narrow, or the first of a wide one whose continuation has no width.
    out.movedTo(place.x + (cell - first), cell - (cell[-1].width == 0 ? 2 : 1));
    return {stopped, stopped - 3, stopped};
}

// Where the pieces that may continue an emoji sequence from `i` on end, within the bytes at hand:
// skin tones, and zero-width joiners each with the scalar after them (three or four bytes). A
// presentation selector ends it, as it may change the cell's width.
size_t emojiSequenceEnd(ByteSpan bytes, size_t i)
{
    const uint8_t *const data = bytes.data();
    const size_t size = bytes.size();
    for (;;) {
        const uint32_t word = wordAt(data + i, data + size);
        if (startsWithSkinTone(word)) {
            // A cut one reads as padding there.
            i += 4;
            continue;
        }
        if (!startsWithJoiner(word) || size - i < 4) {
            return i;
        }
        const size_t next = sequenceLengths[data[i + 3]];
        if (next < 3 || size - i - 3 < next) {
            return i;
        }
        i += 3 + next;
    }
}

// Whether the `length` bytes at `a` and `b` are the same, a word at a time: sequences are at least
// seven bytes long, and a call of memcmp costs more than comparing them.
bool sameBytes(const char *a, const char *b, size_t length)
{
    auto wordsAt = [&](size_t at) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (length < sizeof(uint64_t)) {
        return std::equal(a, a + length, b);
    }
    for (size_t at = 0; at + sizeof(uint64_t) < length; at += sizeof(uint64_t)) {
        if (!wordsAt(at)) {
            return false;
        }
    }
    return wordsAt(length - sizeof(uint64_t));
}

// Whether the cell code stands for exactly this text: what a code found in a cache must do.
[[maybe_unused]] bool spells(const Terminal &terminal, int32_t code, std::string_view text)
{
    return terminal.stringForCellCode(code) == text;
}

[[maybe_unused]] std::string_view textOf(ByteSpan bytes, size_t start, size_t end)
{
    return {reinterpret_cast<const char *>(bytes.data()) + start, end - start};
}

// The code of the emoji sequence or flag at `start`, of four bytes and what continues it up to `end`,
// when it has been joined before; 0 when not.
int32_t knownEmojiSequenceCode(PrintCaches &caches, ByteSpan bytes, size_t start, size_t end)
{
    const size_t length = end - start;
    if (length > PrintCaches::EmojiSequence::longest) {
        return 0;
    }
    const auto *text = reinterpret_cast<const char *>(bytes.data()) + start;
    const PrintCaches::EmojiSequence &entry = caches.emojiSequenceSlot(text, length);
    return entry.length == length && sameBytes(text, entry.bytes.data(), length) ? entry.code : 0;
}

// Keeps the code of the emoji sequence or flag at `start` up to `end`, when it is an interned
// cluster (a code refused by a full table is not kept, so the sequence is tried again later).
void rememberEmojiSequence(PrintCaches &caches, ByteSpan bytes, size_t start, size_t end, int32_t code)
{
    const size_t length = end - start;
    if (code < Terminal::firstClusterCode || length > PrintCaches::EmojiSequence::longest) {
        return;
    }
    const auto *text = reinterpret_cast<const char *>(bytes.data()) + start;
    PrintCaches::EmojiSequence &entry = caches.emojiSequenceSlot(text, length);
    entry.length = static_cast<uint8_t>(length);
    std::copy(text, text + length, entry.bytes.begin());
    entry.code = code;
}

// Keeps the cell written for the emoji cluster of these bytes (a pictograph of three or four bytes
// first, at most 28 bytes), to be found by its bytes next time.
void rememberEmojiCluster(PrintCaches &caches, const uint8_t *text, size_t length, int32_t code, int width,
                          bool flag)
{
    PrintCaches::EmojiCluster entry;
    if (length > sizeof entry.bytes - sizeof(uint32_t)) {
        return;
    }
    std::array<uint8_t, sizeof entry.bytes> bytes{};
    std::array<uint8_t, sizeof entry.mask> mask{};
    std::copy_n(text, length, bytes.begin());
    std::fill_n(mask.begin(), length, 0xFF);
    std::memcpy(entry.bytes.data(), bytes.data(), sizeof entry.bytes);
    std::memcpy(entry.mask.data(), mask.data(), sizeof entry.mask);
    entry.code = code;
    entry.length = static_cast<uint8_t>(length);
    entry.width = static_cast<int8_t>(width);
    entry.flag = flag;
    caches.emojiClusterSlot(bytes.data()) = entry;
}

// The emoji cluster kept for the scalar at `at` when the bytes there (32 at hand) are its bytes
// and nothing after them continues it (a skin tone or a joiner); null when not. Every kind is told
// the same way, so a mix of them costs no guess at the kind.
const PrintCaches::EmojiCluster *knownEmojiCluster(PrintCaches &caches, const uint8_t *at, bool wideFlags)
{
    const PrintCaches::EmojiCluster &entry = caches.emojiClusterSlot(at);
    // Each word loaded where it is compared: copied into an array first, the four went through the stack.
    auto differsAt = [&](size_t k) {
        uint64_t word = 0;
        std::memcpy(&word, at + k * sizeof word, sizeof word);
        return (word ^ entry.bytes[k]) & entry.mask[k];
    };
    const uint64_t differ = differsAt(0) | differsAt(1) | differsAt(2) | differsAt(3);
    uint32_t after = 0;
    std::memcpy(&after, at + entry.length, sizeof after);
    if constexpr (std::endian::native == std::endian::big) {
        after = __builtin_bswap32(after);
    }
    const bool continues = startsWithJoiner(after) + startsWithSkinTone(after) != 0;
    const bool known = (differ == 0) & (entry.length != 0) & !continues & (wideFlags | !entry.flag);
    return known ? &entry : nullptr;
}

// Writes emoji clusters written before (see knownEmojiCluster) one after another, each after at
// most one space, as words of emoji hold them; and a pictograph of three bytes that prints alone,
// kept for next time. The cell before them must be known to end with neither a zero-width joiner
// nor a lone regional indicator. The writer's place stays in registers, and a space is taken
// without a branch on whether it is there. Stops at anything else and a cell that does not fit.
// `readablePast`: how many bytes after the run may be read in place.
WordWritten putEmojiClusters(PrintCaches &caches, CellWriter &out, ByteSpan bytes, size_t readablePast,
                             size_t i, bool wideFlags)
{
    const CellWriter::Place place = out.place();
    int64_t room = place.limit - place.x;
    if (room <= 0) {
        return {i, i, SIZE_MAX};
    }
    const uint8_t *const data = bytes.data();
    const size_t size = bytes.size();
    const ScalarProperties *const properties = ScalarProperties::table();
    const CellWriter::Tail tail = out.tail();
    const uint32_t spaceHead = CellWriter::headOf(' ', 1);
    CharData *const first = place.cells + place.x;
    CharData *cell = first;
    int width = 0;
    size_t start = i;
    size_t length = 0;
    // One step from `at`, where the bytes from `i` on are, with `window` of them at hand: a space if
    // there is one and a cluster; false when it takes nothing. A cluster's width and length are
    // kept only once its cell is written.
    // clang-format off
    auto step = [&](const uint8_t *at) __attribute__((always_inline)) {
        // clang-format on
        const size_t space = at[0] == ' ' ? 1 : 0;
        // Letters, ideographs and syllables start no emoji: no lookup is spent on them.
        const uint8_t lead = at[space];
        if (lead < 0xE0 || static_cast<uint8_t>(lead - 0xE4) < 0xEE - 0xE4) {
            return false;
        }
        int32_t code = 0;
        int clusterWidth = 0;
        size_t clusterLength = 0;
        if (const PrintCaches::EmojiCluster *const known = knownEmojiCluster(caches, at + space, wideFlags)) {
            code = known->code;
            clusterWidth = known->width;
            clusterLength = known->length;
        } else {
            // A pictograph of three bytes alone within a word, as a check mark: kept, to be found
            // by its bytes next time. Anything after it that joins or may join is left to the
            // general loop.
            const uint32_t word = wordAtHand(at);
            const uint32_t scalar = (word & 0x0F) << 12 | (word & 0x3F00) >> 2 | (word >> 16 & 0x3F);
            const ScalarProperties scalarProperties = properties[scalar];
            const uint32_t after = wordAtHand(at + 3);
            if (space != 0 || (word & 0xC0C0F0) != 0x8080E0 || scalar < 0x800 ||
                !scalarProperties.printsAlone() || !scalarProperties.isPictographic() ||
                startsWithJoiner(after) || startsWithSkinTone(after) ||
                startsWithEmojiPresentationSelector(after)) {
                return false;
            }
            code = static_cast<int32_t>(scalar);
            clusterWidth = scalarProperties.width();
            clusterLength = 3;
            rememberEmojiCluster(caches, at, clusterLength, code, clusterWidth, false);
        }
        // Bytes read in place past the run are no part of it.
        if (space + clusterLength > size - i || static_cast<int64_t>(space) + clusterWidth > room) {
            return false;
        }
        // The space first; the cluster's cell goes over it when there is none, and a narrow cell
        // goes over its own continuation, so that it leaves its neighbour alone.
        CellWriter::store(cell, spaceHead, tail);
        cell += space;
        CellWriter::store(cell + clusterWidth - 1, CellWriter::continuationHead, tail);
        CellWriter::store(cell, CellWriter::headOf(code, clusterWidth), tail);
        cell += clusterWidth;
        room -= static_cast<int64_t>(space) + clusterWidth;
        width = clusterWidth;
        length = clusterLength;
        start = i + space;
        i = start + length;
        return true;
    };
    constexpr size_t window = sizeof(PrintCaches::EmojiCluster::bytes) + sizeof(uint64_t);
    // Near the end of the run the bytes are read in place while `window` of them, those after the
    // run among them, are at hand; past that, in a copy padded with zeros, which no cluster holds,
    // made when first needed.
    std::array<uint8_t, 2 * window> padded;
    size_t copied = SIZE_MAX;
    bool going = true;
    while (going && i < size) {
        const uint8_t *at = data + i;
        if (size - i + readablePast < window) [[unlikely]] {
            if (copied == SIZE_MAX) {
                padded.fill(0);
                std::copy(at, data + size, padded.begin());
                copied = i;
            }
            at = padded.data() + (i - copied);
        }
        going = step(at);
    }
    if (cell == first) {
        return {i, i, SIZE_MAX};
    }
    out.movedTo(place.x + (cell - first), cell - width);
    return {i, start, length == sequenceLengths[data[start]] ? i : SIZE_MAX};
}

} // namespace

// An invalid sequence that took every byte at hand may own continuation bytes of the next run.
void Terminal::noteInvalidSequenceAtEnd(uint8_t lead, size_t taken, size_t available)
{
    const size_t length = sequenceLengths[lead];
    if (taken == available && taken < length) {
        readingBuffer_.continuationsToSkip = static_cast<uint8_t>(length - taken);
    }
}

// Finishes the sequence the previous run cut off with the first bytes of `bytes`. Returns how many
// of them it took, or nothing when the sequence is still incomplete and waits for the next run.
std::optional<size_t> Terminal::finishCarriedSequence(ByteSpan bytes)
{
    std::array<uint8_t, 4> joined{};
    const size_t carried = readingBuffer_.putbackCount;
    std::copy_n(readingBuffer_.putbackBuffer.begin(), carried, joined.begin());
    const size_t taken = std::min(bytes.size(), joined.size() - carried);
    std::copy_n(bytes.begin(), taken, joined.begin() + static_cast<std::ptrdiff_t>(carried));
    const Decoded decoded = utf8::decode(joined.data(), carried + taken);
    if (decoded.kind == Decoded::Kind::incomplete) {
        std::copy_n(joined.begin(), carried + taken, readingBuffer_.putbackBuffer.begin());
        readingBuffer_.putbackCount = static_cast<uint8_t>(carried + taken);
        return std::nullopt;
    }
    readingBuffer_.putbackCount = 0;
    if (decoded.kind == Decoded::Kind::invalid) {
        printByte(joined[0]);
        noteInvalidSequenceAtEnd(joined[0], decoded.length, carried + taken);
    } else {
        printScalar(decoded.scalar, ScalarProperties::of(decoded.scalar).width());
    }
    return decoded.length > carried ? decoded.length - carried : 0;
}

void Terminal::handlePrint(ByteSpan bytes, size_t asciiLength, ByteSpan following)
{
    // Most runs are plain text that fits the cursor's line: its row is the only one marked, and
    // no byte is owed to an earlier run. The row is marked first, as every run marks the row it
    // starts on, so nothing needs reading again after the cells are written.
    if (asciiLength == bytes.size() && asciiLength > 0 && !charset_ && readingBuffer_.putbackCount == 0) {
        assert(printable::asciiEnd(bytes.data(), 0, bytes.size()) == bytes.size());
        Buffer &b = *buffer_;
        markRowDirty(b.y(), b, false);
        if (b.putAsciiWithinLine(bytes, curAttr_)) {
            readingBuffer_.continuationsToSkip = 0;
            return;
        }
        if (!writingModes_.insertMode && writingModes_.wraparound && !writingModes_.marginMode) {
            printAsciiAcrossLines(bytes);
            return;
        }
    }
    printRunInPieces(bytes, asciiLength, following);
}

// Plain text past the right edge, with wraparound and without margins or insert mode: the buffer
// writes it line by line, wrapping (and scrolling at the bottom) as it goes, and takes every byte.
// The same as printRunInPieces, which gets there after its checks for bytes owed to an earlier run,
// character sets and UTF-8. The run's first row is already marked.
[[gnu::noinline]] void Terminal::printAsciiAcrossLines(ByteSpan bytes)
{
    assert(!bytes.empty() && printable::asciiEnd(bytes.data(), 0, bytes.size()) == bytes.size());
    assert(!charset_ && readingBuffer_.putbackCount == 0);
    assert(!writingModes_.insertMode && writingModes_.wraparound && !writingModes_.marginMode);
    Buffer &b = *buffer_;
    [[maybe_unused]] const int64_t taken = b.putAsciiRun(bytes, 0, curAttr_);
    assert(taken == static_cast<int64_t>(bytes.size()));
    readingBuffer_.continuationsToSkip = 0;
    markRowDirty(buffer_->y(), *buffer_, false);
}

// Any other run: bytes owed to an earlier run, wraps, insert mode, character sets, UTF-8 and the
// bytes that print by themselves. Out of line, so the common run needs no room for it.
[[gnu::noinline]] void Terminal::printRunInPieces(ByteSpan bytes, size_t asciiLength, ByteSpan following)
{
    if (bytes.empty()) {
        return;
    }
    // The parser's measure of the ASCII that starts the run, which spares scanning it again.
    assert(asciiLength == 0 || printable::asciiEnd(bytes.data(), 0, bytes.size()) == asciiLength);
    markRowDirty(buffer_->y(), *buffer_, false);
    size_t i = 0;
    while (readingBuffer_.continuationsToSkip > 0 && i < bytes.size() && isContinuation(bytes[i])) {
        --readingBuffer_.continuationsToSkip;
        ++i;
    }
    if (i < bytes.size()) {
        readingBuffer_.continuationsToSkip = 0;
    }
    if (readingBuffer_.putbackCount > 0) {
        const std::optional<size_t> taken = finishCarriedSequence(bytes);
        if (!taken) {
            return;
        }
        i = *taken;
    }

    const size_t size = bytes.size();
    while (i < size) {
        const uint8_t byte = bytes[i];
        if (isPrintableAscii(byte) && !charset_) {
            // Plain text: whole runs of cells at once.
            // Within the ASCII the parser measured, the run ends where it found.
            const size_t end = i < asciiLength ? asciiLength : printableAsciiEnd(bytes, i + 1);
            if (end < size && bytes[end] >= 0x80) {
                // Text going on in UTF-8: written with it, so that a mark after the last letter
                // joins the cell just written.
                const size_t next = printUnicodeRun(bytes, i, following);
                if (next > i) {
                    i = next;
                    continue;
                }
            }
            const int64_t taken = buffer_->putAsciiRun(bytes.first(end), static_cast<int64_t>(i), curAttr_);
            if (taken > 0) {
                i += static_cast<size_t>(taken);
                continue;
            }
            // Insert mode, or no room without wraparound: one cell at a time.
            printByte(byte);
            ++i;
            continue;
        }
        if (sequenceLengths[byte] == 1) {
            printByte(byte);
            ++i;
            continue;
        }
        i = printUnicodeRun(bytes, i, following);
    }
    markRowDirty(buffer_->y(), *buffer_, false);
}

// The steps of printUnicodeRun over the state of one run. Every step is inlined into printAll, so
// the run compiles to one loop; the object is never passed on, so its state may stay in registers.
//
// Cells go straight into the cursor's line. The grapheme rules are applied as printScalar applies
// them, to the cell this run wrote last: a scalar that prints alone after a cell that does not end
// with a zero-width joiner takes its own cell, and a join's outcome comes from the join cache. The
// rarer cases go through printScalar: a joining scalar before this run has written a cell (or
// since printScalar last ran), a buffer of another size than the terminal's, narrow regional
// indicators, the text presentation selector and a mark that joins nothing.
class Terminal::UnicodeRun {
public:
    UnicodeRun(Terminal &terminal, CellWriter &out, ClusterLookahead &lookahead, ByteSpan bytes, size_t i)
        : t_(terminal)
        , caches_(terminal.printCaches())
        , out_(out)
        , lookahead_(lookahead)
        , bytes_(bytes)
        , data_(bytes.data())
        , size_(bytes.size())
        , i_(i)
        , joinsWritten_(terminal.buffer_->cols() == terminal.cols_ &&
                        terminal.buffer_->rows() == terminal.rows_)
        , wideFlags_(terminal.options_.regionalIndicatorWidth == RegionalIndicatorWidth::wide)
    {
    }

    // Prints up to a byte it leaves to the caller; returns where it stopped.
    [[gnu::always_inline]] size_t printAll()
    {
        while (i_ < size_) {
            const uint8_t lead = data_[i_];
            // Words of ideographs and of emoji go to loops of their own, told from the rest by one
            // check.
            if (lead >= 0xE0 && takeWord(lead)) {
                continue;
            }
            if (lead < 0x80) {
                if (!takeAscii(lead)) {
                    break;
                }
                continue;
            }
            if (lead >= 0xF0 && joinsWritten_ && lastEnd_ == LastCellEnd::closed && takeKnownAstral()) {
                continue;
            }
            if (sequenceLengths[lead] == 1 || !takeSequence(lead)) {
                break;
            }
        }
        return i_;
    }

private:
    // Shorter pieces of ASCII are written cell by cell; longer ones go through the buffer's run path.
    static constexpr size_t shortAsciiRun = 16;

    // What the last cell ends with as far as known; `closed`: neither a zero-width joiner nor a
    // lone regional indicator.
    enum class LastCellEnd : uint8_t { unknown, closed, joiner, indicator };

    [[gnu::always_inline]] bool lastEndsWithJoiner()
    {
        if (lastEnd_ == LastCellEnd::unknown) {
            const CharData *last = out_.last();
            if (last == nullptr) {
                // Nothing written since the buffer was last up to date: it knows its last cell.
                return t_.lastCellEndsWithJoiner();
            }
            lastEnd_ = t_.cellEndsWithJoiner(last->code)        ? LastCellEnd::joiner
                       : t_.cellIsRegionalIndicator(last->code) ? LastCellEnd::indicator
                                                                : LastCellEnd::closed;
        }
        return lastEnd_ == LastCellEnd::joiner;
    }

    // Whether the cell written last, read afresh, is what `closed` says. For the assertions of the
    // steps that rely on it.
    [[maybe_unused]] bool lastCellIsClosed() const
    {
        const CharData *last = out_.last();
        return last == nullptr ||
               (!t_.cellEndsWithJoiner(last->code) && !t_.cellIsRegionalIndicator(last->code));
    }

    [[gnu::always_inline]] void joined(CharData &last, int32_t code, bool endsWithJoiner)
    {
        last.code = code;
        // An interned cluster ends with the scalar joined; any other code (the cluster table is
        // full) is looked at when it matters.
        lastEnd_ = code < firstClusterCode ? LastCellEnd::unknown
                   : endsWithJoiner        ? LastCellEnd::joiner
                                           : LastCellEnd::closed;
    }

    // Puts a cell that ends as `end` says. A wide cell dropped at the edge (no wraparound) leaves
    // the cell before it the one to join, which is looked at again when it matters.
    [[gnu::always_inline]] void putCellEnding(int32_t code, int width, LastCellEnd end)
    {
        out_.put(code, width);
        lastEnd_ = out_.last() != nullptr ? end : LastCellEnd::unknown;
    }

    [[gnu::always_inline]] void printGenerally(uint32_t scalar, int width)
    {
        out_.suspend();
        t_.printScalar(scalar, width);
        out_.resume();
        lastEnd_ = LastCellEnd::unknown;
    }

    [[gnu::always_inline]] bool takeWord(uint8_t lead)
    {
        // Symbols of three bytes (U+2000 to U+2FFF) may start an emoji cluster written before, as a
        // red heart with its selector: found at once instead of joined again.
        if ((lead >= 0xF0 || lead == 0xE2) && joinsWritten_ && lastEnd_ == LastCellEnd::closed &&
            takeWordOfKnownEmoji()) {
            return true;
        }
        return lead < 0xF0 && (lastEnd_ == LastCellEnd::closed || !lastEndsWithJoiner()) &&
               takeWordOfScalarsAlone();
    }

    [[gnu::always_inline]] bool takeWordOfScalarsAlone()
    {
        assert(!(out_.last() != nullptr ? t_.cellEndsWithJoiner(out_.last()->code)
                                        : t_.lastCellEndsWithJoiner()));
        const WordWritten word = putThreeByteScalarsAlone(out_, bytes_, i_);
        if (word.end == i_) {
            return false;
        }
        assert(spells(t_, out_.last()->code, textOf(bytes_, word.lastStart, word.end)));
        plainCellStart_ = word.lastStart;
        plainCellEnd_ = word.end;
        i_ = word.end;
        lastEnd_ = LastCellEnd::closed;
        if (joinsWritten_ && startsWithEmojiPresentationSelector(wordAt(data_ + i_, data_ + size_))) {
            joinSelectorAfterWord();
        }
        return true;
    }

    // An emoji presentation selector (a red heart's, mostly) joins the last of the word and widens
    // it, or is dropped, as on the next step.
    [[gnu::always_inline]] void joinSelectorAfterWord()
    {
        CharData &last = *out_.last();
        const ClusterJoin join = t_.clusterJoin(last.code, emojiPresentationSelector);
        if (join.outcome == ClusterJoin::Outcome::joins) {
            joined(last, join.code, false);
            out_.widenLast();
            if (last.width == 2 && join.code >= firstClusterCode) {
                // Kept with the emoji clusters, to be found by its bytes next time.
                rememberEmojiCluster(caches_, data_ + plainCellStart_, i_ + 3 - plainCellStart_, join.code, 2,
                                     false);
            }
        }
        i_ += 3;
    }

    // Emoji clusters written before, of any kind (one emoji, a sequence, a flag), found by their
    // bytes at once: a word of them, and the words of them after it, in one go.
    [[gnu::always_inline]] bool takeWordOfKnownEmoji()
    {
        assert(joinsWritten_ && lastCellIsClosed());
        const WordWritten word =
            putEmojiClusters(caches_, out_, bytes_, lookahead_.readablePast(), i_, wideFlags_);
        if (word.end == i_) {
            return false;
        }
        assert(spells(t_, out_.last()->code, textOf(bytes_, word.lastStart, word.end)));
        plainCellStart_ = word.lastStart;
        plainCellEnd_ = word.lastSingleEnd;
        i_ = word.end;
        lastEnd_ = LastCellEnd::closed;
        return true;
    }

    // ASCII never joins a cell. False at a byte left to the caller.
    [[gnu::always_inline]] bool takeAscii(uint8_t lead)
    {
        if (!isPrintableAscii(lead) || t_.charset_) {
            return false;
        }
        // A short run is written as it is read: one loop, one exit for the processor to guess.
        const size_t shortEnd = std::min(size_, i_ + shortAsciiRun);
        do {
            out_.putNarrow(data_[i_]);
            ++i_;
        } while (i_ < shortEnd && isPrintableAscii(data_[i_]));
        plainCellStart_ = i_ - 1;
        plainCellEnd_ = i_;
        if (i_ == shortEnd && i_ < size_ && isPrintableAscii(data_[i_]) && !takeLongAsciiRest()) {
            return false;
        }
        lastEnd_ = LastCellEnd::closed;
        if (plainCellEnd_ == i_ && i_ < size_ && data_[i_] >= 0xC2 && data_[i_] <= 0xDF && joinsWritten_) {
            // Marks after the last letter join it here. Only the two-byte form, that of most
            // marks, is looked for: anything else goes on through the loop, which joins a mark
            // of another form the same way, and an ideograph or emoji after a space is not
            // decoded twice.
            if (CharData *const last = out_.last();
                last != nullptr && !joinMarksSpelledInCode(*last) && !joinKnownMarkedLetter(*last)) {
                const bool lookingAhead = lookahead_.isLookingAhead();
                joinMarksToPlainCell(*last);
                if (!lookingAhead) {
                    rememberMarkedLetter(*last);
                }
            }
        }
        return true;
    }

    // The rest of a longer run but its last letter goes through the buffer's run path; the last
    // letter goes through the writer, so that a mark after it joins the cell just written. False
    // when the buffer takes none of it.
    [[gnu::always_inline]] bool takeLongAsciiRest()
    {
        out_.suspend();
        const size_t end = printableAsciiEnd(bytes_, i_);
        const int64_t taken =
            t_.buffer_->putAsciiRun(bytes_.first(end - 1), static_cast<int64_t>(i_), t_.curAttr_);
        out_.resume();
        if (taken == 0) {
            return false;
        }
        i_ += static_cast<size_t>(taken);
        if (i_ + 1 == end) {
            out_.putNarrow(data_[i_]);
            plainCellStart_ = i_;
            plainCellEnd_ = end;
            ++i_;
        }
        return true;
    }

    // Joins the plain marks from plainCellEnd on to the cell, which holds the scalar before them
    // alone: the cluster is the bytes from that scalar on, found and hashed ahead by the lookahead.
    [[gnu::always_inline]] bool joinMarksToPlainCell(CharData &cell)
    {
        assert(spells(t_, cell.code, textOf(bytes_, plainCellStart_, plainCellEnd_)));
        const ClusterLookahead::Cluster cluster = lookahead_.clusterAt(plainCellStart_);
        if (cluster.end <= plainCellEnd_) {
            return false;
        }
        const char *text = reinterpret_cast<const char *>(data_) + plainCellStart_;
        joined(cell,
               t_.internedClusterCode(std::string_view(text, cluster.end - plainCellStart_), cluster.key),
               false);
        i_ = cluster.end;
        return true;
    }

    // The letter of ASCII just written and one or two marks of U+0300 to U+036F after it, where
    // nothing after them continues the cluster: the code spells them (MarkedLetterCodes.h), so they
    // join with no lookup at all. False for anything else.
    [[gnu::always_inline]] bool joinMarksSpelledInCode(CharData &cell)
    {
        assert(plainCellEnd_ == i_ && plainCellStart_ + 1 == i_ && isPrintableAscii(data_[plainCellStart_]));
        const uint32_t marks = wordAt(data_ + i_, data_ + size_);
        const uint32_t first = markedLetter::markPlace(marks & 0xFFFF);
        const uint32_t second = markedLetter::markPlace(marks >> 16);
        const size_t end = i_ + (second < markedLetter::markCount ? 4 : 2);
        // A lead byte after them may start another mark; ASCII and the end of the run end the
        // cluster (a mark in the next run joins the cell the usual way).
        if (first >= markedLetter::markCount || (end < size_ && data_[end] >= 0xC0)) {
            return false;
        }
        const int32_t code = markedLetter::codeOf(data_[plainCellStart_], first, second);
        assert(spells(t_, code, textOf(bytes_, plainCellStart_, end)));
        joined(cell, code, false);
        i_ = end;
        return true;
    }

    // The letter of ASCII just written and one plain mark of two bytes after it, where nothing after
    // the mark continues the cluster: joined by its bytes (PrintCaches::markedLetters) when it has
    // been joined before, without looking ahead or asking the cluster table. False when not, and
    // once the run has begun looking ahead: a run whose letters carry one mark or more, at random,
    // then takes one path for all of them, which costs less than a guess at the count each time.
    [[gnu::always_inline]] bool joinKnownMarkedLetter(CharData &cell)
    {
        assert(plainCellEnd_ == i_ && plainCellStart_ + 1 == i_ && isPrintableAscii(data_[plainCellStart_]));
        if (lookahead_.isLookingAhead()) {
            return false;
        }
        const int32_t code = caches_.knownMarkedLetterCode(data_ + plainCellStart_, size_ - plainCellStart_);
        if (code == 0) {
            return false;
        }
        assert(spells(t_, code, textOf(bytes_, plainCellStart_, i_ + 2)));
        joined(cell, code, false);
        i_ += 2;
        return true;
    }

    // Keeps the cell's code when joinMarksToPlainCell made it of the letter and one mark of two bytes,
    // while the run has not begun looking ahead (see joinKnownMarkedLetter).
    [[gnu::always_inline]] void rememberMarkedLetter(const CharData &cell)
    {
        if (i_ == plainCellStart_ + 3 && plainCellEnd_ == plainCellStart_ + 1 &&
            cell.code >= firstClusterCode) {
            const uint32_t bytes = markedLetterBytes();
            caches_.markedLetterSlot(bytes) = {bytes, cell.code};
        }
    }

    // The letter at plainCellStart and the two bytes after it as one little-endian number.
    [[gnu::always_inline]] uint32_t markedLetterBytes() const
    {
        return data_[plainCellStart_] | uint32_t{data_[plainCellStart_ + 1]} << 8 |
               uint32_t{data_[plainCellStart_ + 2]} << 16;
    }

    // An emoji sequence or a flag joined before: its code is found by its bytes, and its cell, as
    // wide as its first scalar, written once. False for anything else, which goes on below.
    [[gnu::always_inline]] bool takeKnownAstral()
    {
        assert(joinsWritten_ && lastCellIsClosed());
        const uint32_t word = wordAt(data_ + i_, data_ + size_);
        const uint32_t scalar =
            (word & 0x07) << 18 | (word & 0x3F00) << 4 | (word >> 10 & 0xFC0) | (word >> 24 & 0x3F);
        if ((word & 0xC0C0C0F8) != 0x808080F0 || scalar - 0x10000 >= ScalarProperties::tableSize - 0x10000) {
            return false;
        }
        const ScalarProperties properties = ScalarProperties::table()[scalar];
        const bool indicator = isRegionalIndicator(scalar);
        size_t end = i_ + 4;
        if (indicator) {
            end += wideFlags_ && startsWithRegionalIndicator(wordAt(data_ + end, data_ + size_)) ? 4 : 0;
        } else if (properties.printsAlone()) {
            end = emojiSequenceEnd(bytes_, end);
        }
        if (end == i_ + 4 && properties.printsAlone() && putKnownAstralScalar(scalar, properties.width())) {
            return true;
        }
        // Only where the cell fits in place: elsewhere (a wrap, the edge without wraparound) the
        // pieces join whatever cell the first scalar leaves last.
        const int32_t code = end > i_ + 4 && out_.fits(properties.width())
                                 ? knownEmojiSequenceCode(caches_, bytes_, i_, end)
                                 : 0;
        if (code == 0) {
            return false;
        }
        assert(spells(t_, code, textOf(bytes_, i_, end)));
        rememberEmojiCluster(caches_, data_ + i_, end - i_, code, properties.width(), indicator);
        out_.put(code, properties.width());
        plainCellEnd_ = SIZE_MAX;
        i_ = end;
        return true;
    }

    // One scalar of four bytes that prints alone, when the cache of astral codes has its code.
    [[gnu::always_inline]] bool putKnownAstralScalar(uint32_t scalar, int width)
    {
        const PrintCaches::AstralCode &astral = caches_.astralCodeSlot(scalar);
        if (astral.scalar != scalar) {
            return false;
        }
        assert(spells(t_, astral.code, textOf(bytes_, i_, i_ + 4)));
        rememberEmojiCluster(caches_, data_ + i_, 4, astral.code, width, false);
        putCellEnding(astral.code, width, LastCellEnd::closed);
        plainCellStart_ = i_;
        i_ += 4;
        plainCellEnd_ = i_;
        return true;
    }

    // A sequence of two to four bytes: decoded, and printed, joined, or left to printByte. False
    // when it is cut off at the end of the run, where it waits for the next one.
    [[gnu::always_inline]] bool takeSequence(uint8_t lead)
    {
        const Decoded decoded = utf8::decode(data_ + i_, size_ - i_);
        if (decoded.kind == Decoded::Kind::incomplete) {
            std::copy(bytes_.begin() + static_cast<std::ptrdiff_t>(i_), bytes_.end(),
                      t_.readingBuffer_.putbackBuffer.begin());
            t_.readingBuffer_.putbackCount = static_cast<uint8_t>(size_ - i_);
            i_ = size_;
            return false;
        }
        i_ += decoded.length;
        if (decoded.kind == Decoded::Kind::invalid) {
            out_.suspend();
            t_.printByte(lead);
            t_.noteInvalidSequenceAtEnd(lead, decoded.length, decoded.length + (size_ - i_));
            out_.resume();
            lastEnd_ = LastCellEnd::unknown;
            return true;
        }
        printDecoded(decoded.scalar, decoded.length);
        return true;
    }

    // The scalar that ends just before i_, `length` bytes long.
    [[gnu::always_inline]] void printDecoded(uint32_t scalar, size_t length)
    {
        const ScalarProperties properties = ScalarProperties::of(scalar);
        const int width = properties.width();
        if (properties.printsAlone() && (lastEnd_ == LastCellEnd::closed || !lastEndsWithJoiner())) {
            putScalarAlone(scalar, width, length, properties.isPictographic());
            return;
        }
        if (width < 0) {
            // A control prints nothing.
            return;
        }
        CharData *const last = out_.last();
        if (last == nullptr && joinsWritten_ && startsFlagAfterNothing(scalar, width)) {
            // Nothing written since the buffer was up to date: it holds the record read.
            assert(!t_.lastCellEndsWithJoiner());
            putIndicator(scalar, width);
            return;
        }
        if (!joinsWritten_ || last == nullptr) {
            printGenerally(scalar, width);
            return;
        }
        // Offered to the last cell as shouldOfferToPreviousCell offers.
        if (isRegionalIndicator(scalar)) {
            offerRegionalIndicator(*last, scalar, width);
        } else if (isPresentationSelector(scalar)) {
            offerPresentationSelector(*last, scalar, width);
        } else if (!isPlainMark(properties, scalar) || !joinMarks(*last, scalar, length)) {
            offerToLastCell(*last, scalar, width);
        }
    }

    [[gnu::always_inline]] void putScalarAlone(uint32_t scalar, int width, size_t length, bool pictographic)
    {
        putCellEnding(t_.cellCodeOfScalar(scalar), width, LastCellEnd::closed);
        plainCellStart_ = i_ - length;
        plainCellEnd_ = i_;
        if (pictographic && i_ < size_ && data_[i_] >= 0x80 && joinsWritten_ && out_.last() != nullptr) {
            // Joiners, pictographs and skin tones after it join the cell as one sequence.
            const size_t end = t_.joinEmojiSequence(bytes_, i_ - length, i_, *out_.last());
            if (end > i_) {
                i_ = end;
                if (out_.last()->code < firstClusterCode) {
                    lastEnd_ = LastCellEnd::unknown;
                }
            }
        }
    }

    [[gnu::always_inline]] void offerRegionalIndicator(CharData &last, uint32_t scalar, int width)
    {
        if (!wideFlags_ || width <= 0) {
            printGenerally(scalar, width);
            return;
        }
        // A regional indicator after a joiner or a lone indicator.
        if (lastEndsWithJoiner() || lastEnd_ == LastCellEnd::indicator) {
            const ClusterJoin join = t_.clusterJoin(last.code, scalar);
            if (join.outcome == ClusterJoin::Outcome::joins) {
                joined(last, join.code, scalar == zeroWidthJoiner);
                return;
            }
        }
        putIndicator(scalar, width);
    }

    // A wide regional indicator where the buffer records no cell it may join (something other than
    // printing came before it, as at a line's start): printScalar would give it a cell of its own.
    [[gnu::always_inline]] bool startsFlagAfterNothing(uint32_t scalar, int width) const
    {
        return wideFlags_ && width > 0 && isRegionalIndicator(scalar) &&
               t_.buffer_->lastBufferStorage.y == Buffer::forgottenRow;
    }

    // A regional indicator in a cell of its own, and the other half of its flag if it comes next.
    [[gnu::always_inline]] void putIndicator(uint32_t scalar, int width)
    {
        putCellEnding(t_.cellCodeOfScalar(scalar), width, LastCellEnd::indicator);
        const uint32_t next = wordAt(data_ + i_, data_ + size_);
        if (startsWithRegionalIndicator(next) && out_.last() != nullptr) {
            // The other half of a flag joins it here, as it would on the next step.
            const ClusterJoin join = t_.clusterJoin(out_.last()->code, 0x1F1E6 + ((next >> 24) - 0xA6));
            if (join.outcome == ClusterJoin::Outcome::joins) {
                joined(*out_.last(), join.code, false);
                // Kept with the emoji sequences, to be found by its bytes next time.
                rememberEmojiSequence(caches_, bytes_, i_ - 4, i_ + 4, join.code);
                i_ += 4;
            }
        }
    }

    [[gnu::always_inline]] void offerPresentationSelector(CharData &last, uint32_t scalar, int width)
    {
        if (scalar == textPresentationSelector || width != 0) {
            printGenerally(scalar, width);
            return;
        }
        // The emoji form widens its cell; a selector that selects nothing is dropped.
        const ClusterJoin join = t_.clusterJoin(last.code, scalar);
        if (join.outcome == ClusterJoin::Outcome::joins) {
            joined(last, join.code, false);
            out_.widenLast();
        }
    }

    // Marks in a row join at once: one cluster to intern instead of one per mark. False when they
    // are to be offered one by one.
    [[gnu::always_inline]] bool joinMarks(CharData &last, uint32_t firstMark, size_t length)
    {
        const size_t marksStart = i_ - length;
        if (plainCellEnd_ == marksStart && joinMarksToPlainCell(last)) {
            // The cell was the scalar before the marks: nothing came between.
            return true;
        }
        const size_t marksEnd = plainMarksEnd(bytes_, i_, maximumClusterScalars - 1);
        if (marksEnd == i_) {
            return false;
        }
        const ClusterJoin join =
            t_.joinPlainMarks(last.code, firstMark, bytes_.subspan(marksStart, marksEnd - marksStart));
        if (join.outcome != ClusterJoin::Outcome::joins) {
            return false;
        }
        joined(last, join.code, false);
        i_ = marksEnd;
        return true;
    }

    [[gnu::always_inline]] void offerToLastCell(CharData &last, uint32_t scalar, int width)
    {
        const ClusterJoin join = t_.clusterJoin(last.code, scalar);
        if (join.outcome == ClusterJoin::Outcome::joins) {
            joined(last, join.code, scalar == zeroWidthJoiner);
            return;
        }
        // Not joined: a scalar with columns takes its own cell; a mark is dropped, unless it has
        // something to show by itself.
        if (width > 0) {
            putCellEnding(t_.cellCodeOfScalar(scalar), width, LastCellEnd::closed);
        } else if (join.outcome == ClusterJoin::Outcome::breaks) {
            printGenerally(scalar, width);
        }
    }

    Terminal &t_;
    PrintCaches &caches_;
    CellWriter &out_;
    ClusterLookahead &lookahead_;
    const ByteSpan bytes_;
    const uint8_t *const data_;
    const size_t size_;
    size_t i_;
    // Whether joins may change cells this run wrote: the buffer is of the terminal's size.
    const bool joinsWritten_;
    const bool wideFlags_;
    LastCellEnd lastEnd_ = LastCellEnd::unknown;
    // Where the scalar of the cell written last lies, when the cell holds it alone: marks right
    // after it make a cluster that is a piece of the bytes, interned without being built.
    size_t plainCellStart_ = 0;
    size_t plainCellEnd_ = SIZE_MAX;
};

// The rest of a print run from a UTF-8 lead byte on: scalars and the ASCII between them, up to a
// byte it leaves to the caller (a control, a byte that prints by itself, ASCII under a character
// set, a run the buffer takes no part of). A sequence cut off at the end waits for the next run.
// Returns where it stopped.
size_t Terminal::printUnicodeRun(ByteSpan bytes, size_t i, ByteSpan following)
{
    CellWriter out(*buffer_, curAttr_);
    ClusterLookahead lookahead(bytes, following, clusters_, maximumClusterScalars - 1);
    UnicodeRun run(*this, out, lookahead, bytes, i);
    const size_t end = run.printAll();
    out.suspend();
    return end;
}

// A byte that is a character by itself: ASCII through the active character set, anything else as
// the Latin-1 character of the same value (an invalid UTF-8 lead included).
void Terminal::printByte(uint8_t byte)
{
    if (byte <= 0x7E && charset_) {
        if (const std::optional<char32_t> shown = charset_->lookup(byte)) {
            putCell(static_cast<int32_t>(*shown), 1);
            return;
        }
    }
    const int width = UnicodeUtil::columnWidth(byte);
    if (width >= 1) {
        putCell(byte, width);
    }
}

void Terminal::putCell(int32_t code, int width)
{
    CharData cell;
    cell.code = code;
    cell.width = static_cast<int8_t>(width);
    cell.attribute = curAttr_;
    buffer_->putCharacter(cell);
}

void Terminal::printScalar(uint32_t scalar, int width)
{
    if (width < 0) {
        return;
    }
    if (width == 2 && isRegionalIndicator(scalar) &&
        options_.regionalIndicatorWidth == RegionalIndicatorWidth::narrow) {
        width = 1;
    }
    if (buffer_->lastBufferStorage.y == Buffer::droppedRow && continuesDroppedCluster(scalar)) {
        return;
    }
    if (shouldOfferToPreviousCell(scalar, width) && joinWithPreviousCell(scalar, width)) {
        return;
    }
    if (width == 0) {
        // A skin-tone modifier with nothing to modify shows as the colour swatch it is; other
        // zero-width scalars have nothing to show by themselves.
        if (!u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_MODIFIER)) {
            return;
        }
        width = 2;
    }
    putCell(cellCodeOfScalar(scalar), width);
}

// A scalar that fits one UTF-16 unit is its own code; one above is interned.
int32_t Terminal::cellCodeOfScalar(uint32_t scalar)
{
    return scalar < 0x10000 ? static_cast<int32_t>(scalar) : astralCellCode(scalar);
}

// The interned code of a scalar above the BMP. Emoji repeat: the last codes found are kept in a
// small direct-mapped cache, emptied whenever codes are freed. A code refused by a full table is
// not kept, so the scalar is interned once there is room.
int32_t Terminal::astralCellCode(uint32_t scalar)
{
    PrintCaches::AstralCode &entry = printCaches().astralCodeSlot(scalar);
    if (entry.scalar == scalar) {
        return entry.code;
    }
    std::array<char, 4> text{};
    const size_t length = utf8::encode(scalar, text.data());
    const int32_t code = printedClusterCode(std::string_view(text.data(), length));
    if (code >= firstClusterCode) {
        entry = {scalar, code};
    }
    return code;
}

bool Terminal::cellEndsWithJoiner(int32_t code) const
{
    if (code < firstClusterCode) {
        return code == static_cast<int32_t>(zeroWidthJoiner);
    }
    // A marked letter ends with a mark.
    return !markedLetter::isMarkedLetterCode(code) && utf8::lastScalar(clusterText(code)) == zeroWidthJoiner;
}

// Joins the pieces of an emoji sequence after its first scalar (bytes start..i, just written as
// `cell`) all at once: what joining them scalar by scalar gives, found by the sequence's bytes once
// it has been joined before. Returns where the sequence ends, or `i` when it takes nothing.
size_t Terminal::joinEmojiSequence(ByteSpan bytes, size_t start, size_t i, CharData &cell)
{
    const size_t end = emojiSequenceEnd(bytes, i);
    const size_t length = end - start;
    if (end == i || length > PrintCaches::EmojiSequence::longest) {
        return i;
    }
    if (const int32_t known = knownEmojiSequenceCode(printCaches(), bytes, start, end)) {
        assert(spells(*this, known, textOf(bytes, start, end)));
        cell.code = known;
        return end;
    }
    // Scalar by scalar, as the main loop would join them. When one does not join, the cell is left
    // as it was and the main loop takes every piece the usual way.
    const int32_t firstCode = cell.code;
    for (size_t at = i; at < end;) {
        const Decoded decoded = utf8::decode(bytes.data() + at, bytes.size() - at);
        const ClusterJoin join =
            decoded.kind == Decoded::Kind::scalar ? clusterJoin(cell.code, decoded.scalar) : ClusterJoin{};
        if (join.outcome != ClusterJoin::Outcome::joins) {
            cell.code = firstCode;
            return i;
        }
        cell.code = join.code;
        at += decoded.length;
    }
    rememberEmojiSequence(printCaches(), bytes, start, end, cell.code);
    return end;
}

} // namespace kestrix
