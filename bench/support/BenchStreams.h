#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The deterministic host output the benches feed: each generator makes about `size` bytes, the same
// bytes on every run and every machine, with the line ends a terminal device hands on (CRLF) unless
// it says otherwise.
namespace benchstreams {

// A small deterministic generator; the default seed is the one the feed streams use.
class Random {
public:
    Random() = default;
    explicit Random(uint64_t seed)
        : state_(seed)
    {
    }

    uint32_t next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state_ >> 33);
    }
    uint32_t below(uint32_t bound) { return next() % bound; }
    template <typename T, size_t N> const T &pick(const T (&items)[N]) { return items[below(N)]; }

private:
    uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// `count` words of a log line, separated by blanks.
void appendWords(std::string &text, Random &random, int count);
void appendUtf8(std::string &text, uint32_t scalar);

// Short lines of plain text, as a build log or a file listing prints them.
std::string asciiStream(size_t size);
// Log lines with 16, 256 and direct colours, tabs, cursor moves, scroll regions and clears.
std::string mixedStream(size_t size);
// C declarations in the style of system headers, with CRLF line ends.
std::string sourceStream(size_t size);
// The same declarations with bare LF line ends, as a file fed straight to the terminal has them.
std::string headersLfStream(size_t size);
// A coloured directory listing, as `ls --color` prints it.
std::string sgrStream(size_t size);
// One line of `x` that never ends.
std::string longLineStream(size_t size);
// Words of CJK ideographs, Hangul syllables, emoji and letters with zero to two combining marks.
std::string unicodeStream(size_t size);
// Nothing but letters that carry one or two random combining marks.
std::string clustersStream(size_t size);
// Words of letters that each carry zero to two random combining marks.
std::string marksStream(size_t size);
// Words of letters, half of them followed by a combining acute accent.
std::string accentsStream(size_t size);
// Emoji with skin tones, ZWJ sequences, flags and the emoji presentation selector, in words.
std::string emojiStream(size_t size);
// SGR changes and cursor moves every few characters.
std::string csiStream(size_t size);
// Large OSC titles and hyperlinks and large DCS strings between short lines of text.
std::string longEscapeStream(size_t size);
// What `git log --graph --color --stat` prints: coloured graph lanes, merges, decorations, diffstats.
std::string gitLogStream(size_t size);
// Manual pages as man formats them for a terminal: bold and underlined words as overstrikes.
std::string manPageStream(size_t size);
// A full-screen program of `cols` x `rows` redrawing lines of CJK text: cursor moves, lines drawn
// again over older ones, characters inserted, deleted and erased (ICH, DCH, ECH, EL), and text
// written over either half of a wide character.
std::string cjkRedrawStream(size_t size, int64_t cols, int64_t rows);

} // namespace benchstreams
