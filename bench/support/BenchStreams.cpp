/*
 * Builds the byte streams the benches feed to terminals, each one imitating a kind of output:
 * logs, listings, headers, emoji, marked letters, escape-heavy redraws. Most generators append
 * pieces drawn from a Random until the string reaches at least the size asked for, so a stream
 * ends after the piece that crosses the size and may overshoot by that piece. Shared helpers write
 * words, UTF-8 scalars, marked letters and overstruck letters into the caller's string. Most lines
 * end in CRLF, as a terminal device hands them on. cjkRedrawStream also needs the screen's size
 * and wraps its redraws in the alternate screen.
 */
#include "support/BenchStreams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace benchstreams {

namespace {

// The word pool shared by appendWords and by the listing, escape, source and man page streams; it
// mixes words, numbers, a path and a hex value so lines vary in length.
const char *const words[] = {"the",  "quick",         "brown",   "fox",     "jumps",      "over",    "lazy",
                             "dog",  "server",        "request", "handled", "in",         "ms",      "cache",
                             "miss", "for",           "user",    "session", "closed",     "0x7f3a",  "200",
                             "GET",  "/api/v2/items", "ok",      "retry",   "connection", "timeout", "42"};

} // namespace

// Writes `count` words with single blanks between them and none before the first or after the
// last, so callers add their own separator; a count of zero or less appends nothing.
void appendWords(std::string &text, Random &random, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += ' ';
        }
        text += random.pick(words);
    }
}

// Short lines of plain text, as a build log or a file listing prints them.
std::string asciiStream(size_t size)
{
    Random random;
    std::string text;
    while (text.size() < size) {
        // A line holds 2 plus a draw below 10 words: a draw of 3 gives five words, then CRLF.
        appendWords(text, random, 2 + static_cast<int>(random.below(10)));
        text += "\r\n";
    }
    return text;
}

// Picks one to four bytes by the scalar's range. Example: U+AC00 is 0xE0|0xA, 0x80|0x30,
// 0x80|0x00, giving EA B0 80. Callers pass only valid scalars; the ranges are not checked here.
void appendUtf8(std::string &text, uint32_t scalar)
{
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | (scalar >> 6));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | (scalar >> 12));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (scalar >> 18));
        text += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

// A lowercase letter followed by the given number of marks drawn from the 112 combining diacritical
// marks (U+0300 to U+036F).
static void appendMarkedLetter(std::string &text, Random &random, uint32_t marks)
{
    text += static_cast<char>('a' + random.below(26));
    for (uint32_t i = 0; i < marks; ++i) {
        appendUtf8(text, 0x300 + random.below(112));
    }
}

// Words of CJK ideographs, Hangul syllables, emoji (with skin tones, ZWJ sequences and flags among
// them) and letters carrying zero to two random combining marks.
std::string unicodeStream(size_t size)
{
    const char *const emoji[] = {
        "\xf0\x9f\x98\x80",                             // grinning face
        "\xf0\x9f\x8e\x89",                             // party popper
        "\xe2\x9c\x85",                                 // check mark button
        "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",             // thumbs up, medium skin tone
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", // woman technologist (ZWJ)
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f"
        "\x91\xa6",                         // family of four (ZWJ)
        "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", // flag DE
        "\xe2\x9d\xa4\xef\xb8\x8f",         // red heart with emoji presentation
    };
    Random random;
    std::string text;
    // Counts display columns to break lines: ideographs, syllables and emoji as two each, a marked
    // letter and a blank as one each.
    int column = 0;
    while (text.size() < size) {
        // The kind is drawn once per word, so a word is all ideographs, all syllables, all emoji
        // or all marked letters, one to six of them.
        const uint32_t kind = random.below(4);
        const int length = 1 + static_cast<int>(random.below(6));
        for (int i = 0; i < length; ++i) {
            switch (kind) {
            case 0:
                // The offset must stay under 0x5200 to remain in the block; 0x4E00 plus 0x51FF is
                // 0x9FFF.
                appendUtf8(text, 0x4E00 + random.below(0x5200)); // CJK unified ideographs
                column += 2;
                break;
            case 1:
                // 11172 syllables from 0xAC00 end at 0xD7A3.
                appendUtf8(text, 0xAC00 + random.below(11172)); // Hangul syllables
                column += 2;
                break;
            case 2:
                text += random.pick(emoji);
                column += 2;
                break;
            default:
                appendMarkedLetter(text, random, random.below(3));
                column += 1;
                break;
            }
        }
        // The check comes after a whole word, so a line can pass 64 columns by up to one word: at
        // column 62, six ideographs reach 74 before the break.
        if (column > 64) {
            text += "\r\n";
            column = 0;
        } else {
            text += ' ';
            column += 1;
        }
    }
    return text;
}

// Nothing but letters that carry one or two random combining marks: 26 x (112 + 112 x 112), about
// 330,000 distinct clusters, nearly all of which occur.
std::string clustersStream(size_t size)
{
    Random random;
    std::string text;
    while (text.size() < size) {
        // Twenty plus a draw below 60 clusters per line.
        const int length = 20 + static_cast<int>(random.below(60));
        for (int i = 0; i < length; ++i) {
            // One or two marks on every letter, never none, unlike the zero to two in
            // unicodeStream.
            appendMarkedLetter(text, random, 1 + random.below(2));
        }
        text += "\r\n";
    }
    return text;
}

// One line of `x` that never ends: the cursor wraps at every right margin.
std::string longLineStream(size_t size)
{
    // Exactly `size` bytes with no line end, unlike the streams that overshoot by their last
    // piece.
    return std::string(size, 'x');
}

// A coloured directory listing, as `ls --color` prints it: every name in its own colour, reset
// after it, two blanks between names.
std::string sgrStream(size_t size)
{
    const char *const colours[] = {"01;34", "01;32", "01;36", "00;31", "01;35", "40;33;01",
                                   "30;42", "37;41", "34;42", "01;31", "00;36", "00;32"};
    const char *const extensions[] = {"", ".c", ".h", ".o", ".tar.gz", ".png", ".sh", ".md", ".so.1", ".txt"};
    Random random;
    std::string text;
    while (text.size() < size) {
        // Each line begins with a reset, so no attribute carries over from the line before.
        text += "\x1b[0m";
        for (int entry = 0; entry < 5; ++entry) {
            std::string name = random.pick(words);
            // When this draw is zero, the name joins two words with an underscore.
            if (random.below(4) == 0) {
                name += '_';
                name += random.pick(words);
            }
            // The empty extension leaves some names without one.
            name += random.pick(extensions);
            text += "\x1b[";
            text += random.pick(colours);
            text += 'm';
            text += name;
            text += "\x1b[0m";
            if (entry < 4) {
                text += "  ";
            }
        }
        text += "\r\n";
    }
    return text;
}

// C declarations in the style of system headers (comments, guards, macros, structures and
// prototypes, indented with tabs and spaces) with the CRLF line ends a terminal device hands on.
std::string sourceStream(size_t size)
{
    const char *const types[] = {"int",     "unsigned int", "size_t",        "const char *",
                                 "void *",  "long",         "struct stat *", "uint32_t",
                                 "ssize_t", "double",       "unsigned char", "off_t"};
    const char *const names[] = {"buffer", "length", "flags", "offset", "count",   "handle",  "mode",
                                 "result", "status", "index", "limit",  "timeout", "options", "path"};
    const char *const verbs[] = {"read", "write", "open", "close", "get",
                                 "set",  "find",  "copy", "parse", "map"};
    Random random;
    std::string text;
    // Numbers each header so its guard macro differs from every other unit's, even when the prefix
    // repeats.
    int unit = 0;
    while (text.size() < size) {
        ++unit;
        const std::string prefix = std::string("lib") + random.pick(names);
        text += "/*\r\n * " + prefix + ": ";
        appendWords(text, random, 6 + static_cast<int>(random.below(6)));
        text += ".\r\n */\r\n\r\n#ifndef _" + prefix + "_" + std::to_string(unit) + "_H\r\n#define _" +
                prefix + "_" + std::to_string(unit) + "_H 1\r\n\r\n#include <stddef.h>\r\n\r\n";
        for (int i = 0; i < 4; ++i) {
            // The longest macro line comes to 59 bytes (ten-byte prefix, seven-letter name, two
            // digits, four hex digits, the thirteen-byte path as comment), well within 128.
            char macro[128];
            std::snprintf(macro, sizeof macro, "#define %s_%s_%u\t\t0x%04x\t/* %s */\r\n", prefix.c_str(),
                          random.pick(names), random.below(64), random.below(65536), random.pick(words));
            text += macro;
        }
        text += "\r\nstruct " + prefix + "_" + random.pick(names) + " {\r\n";
        // Three plus a draw below 6 fields.
        const int fields = 3 + static_cast<int>(random.below(6));
        for (int i = 0; i < fields; ++i) {
            text += '\t';
            text += random.pick(types);
            text += ' ';
            text += random.pick(names);
            // The index suffix keeps field names in one structure distinct though the same name
            // may be drawn twice.
            text += "_" + std::to_string(i) + ";\t/* ";
            appendWords(text, random, 2 + static_cast<int>(random.below(4)));
            text += " */\r\n";
        }
        text += "};\r\n\r\n";
        const int prototypes = 4 + static_cast<int>(random.below(6));
        for (int i = 0; i < prototypes; ++i) {
            text += "extern ";
            text += random.pick(types);
            text += ' ' + prefix + '_' + random.pick(verbs) + '_' + random.pick(names) + " (";
            const int parameters = 1 + static_cast<int>(random.below(4));
            for (int p = 0; p < parameters; ++p) {
                if (p > 0) {
                    // Parameters after the first go on continuation lines indented by three tabs,
                    // as system headers wrap long prototypes.
                    text += ",\r\n\t\t\t";
                }
                text += random.pick(types);
                text += " __";
                text += random.pick(names);
            }
            // Every prototype ends with the same attribute tail, whatever its number of
            // parameters.
            text += ") __THROW __nonnull ((1));\r\n";
        }
        text += "\r\n#endif /* _" + prefix + "_" + std::to_string(unit) + "_H */\r\n";
    }
    return text;
}

// SGR changes and cursor moves every few characters, as a full-screen program redraws.
std::string csiStream(size_t size)
{
    const char *const sequences[] = {"\x1b[1m",
                                     "\x1b[0m",
                                     "\x1b[31m",
                                     "\x1b[1;32m",
                                     "\x1b[38;5;208m",
                                     "\x1b[48;5;17m",
                                     "\x1b[38;2;10;200;30m",
                                     "\x1b[m",
                                     "\x1b[4m",
                                     "\x1b[7m",
                                     "\x1b[3C",
                                     "\x1b[2D",
                                     "\x1b[A",
                                     "\x1b[B",
                                     "\x1b[12G",
                                     "\x1b[K"};
    Random random;
    std::string text;
    int column = 0;
    while (text.size() < size) {
        // Each piece is one sequence, then a run of 2 plus a draw below 5 letters.
        text += random.pick(sequences);
        const int run = 2 + static_cast<int>(random.below(5));
        for (int i = 0; i < run; ++i) {
            text += static_cast<char>('a' + random.below(26));
        }
        column += run;
        // When this draw is zero, the piece also jumps to a position within 24 rows and 80
        // columns; the tracked column ignores the jump.
        if (random.below(12) == 0) {
            text += "\x1b[" + std::to_string(1 + random.below(24)) + ";" +
                    std::to_string(1 + random.below(80)) + "H";
        }
        // The line breaks once the letters since the last break pass 60; sequences and jumps add
        // nothing to the count.
        if (column > 60) {
            text += "\r\n";
            column = 0;
        }
    }
    return text;
}

// Large OSC titles and hyperlinks and large DCS strings between short lines of text.
std::string longEscapeStream(size_t size)
{
    Random random;
    std::string text;
    while (text.size() < size) {
        std::string payload;
        // At least 512 bytes, 512 plus a draw below 3584; the loop adds whole words, so it stops
        // one word past the target.
        const size_t length = 512 + random.below(3584);
        while (payload.size() < length) {
            payload += random.pick(words);
            payload += '-';
        }
        // Four forms: an OSC 2 title ended by BEL, an OSC 8 hyperlink opened and closed around its
        // text, a DCS, and an OSC 0 title, the last three ended by ST.
        switch (random.below(4)) {
        case 0:
            text += "\x1b]2;" + payload + "\x07";
            break;
        case 1:
            text += "\x1b]8;;https://example.invalid/" + payload + "\x1b\\link\x1b]8;;\x1b\\";
            break;
        case 2:
            // An unknown DCS: parsed and skipped.
            text += "\x1bP1;2|" + payload + "\x1b\\";
            break;
        default:
            text += "\x1b]0;" + payload + "\x1b\\";
            break;
        }
        // Each string is followed by a short line of four words.
        appendWords(text, random, 4);
        text += "\r\n";
    }
    return text;
}

// Log lines with 16, 256 and direct colours, tabs, cursor moves, scroll regions and clears.
std::string mixedStream(size_t size)
{
    const char *const levels[] = {"\x1b[32mINFO\x1b[0m", "\x1b[33mWARN\x1b[0m", "\x1b[1;31mERROR\x1b[0m",
                                  "\x1b[36mDEBUG\x1b[0m"};
    Random random;
    std::string text;
    int line = 0;
    while (text.size() < size) {
        ++line;
        // The stamp takes at most 38 bytes: escape, palette index, fixed-width time, reset and
        // tab.
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "\x1b[38;5;%um2026-12-10 14:%02u:%02u.%03u\x1b[m\t",
                      240 + random.below(16), random.below(60), random.below(60), random.below(1000));
        text += stamp;
        text += random.pick(levels);
        text += '\t';
        char colour[48];
        std::snprintf(colour, sizeof colour, "\x1b[38;2;%u;%u;%um", random.below(256), random.below(256),
                      random.below(256));
        text += colour;
        text += "[worker-";
        text += std::to_string(random.below(16));
        // SGR 39 resets only the foreground, leaving the text after the tag uncoloured but
        // otherwise unchanged.
        text += "]\x1b[39m ";
        appendWords(text, random, 3 + static_cast<int>(random.below(9)));
        if (random.below(8) == 0) {
            // Up two, right five, a star, down two: writes above the current line and returns to
            // its row.
            text += "\x1b[2A\x1b[5C*\x1b[2B";
        }
        if (random.below(16) == 0) {
            // Jumps to column 60, writes a bold mark and clears the rest of the line.
            text += "\x1b[60G\x1b[1;35mdone\x1b[m\x1b[K";
        }
        text += "\r\n";
        if (line % 400 == 0) {
            // A status program: a scroll region, a few lines inside it, then back to the full screen.
            text += "\x1b[3;20r\x1b[20;1H";
            for (int i = 0; i < 6; ++i) {
                text += "\x1b[48;5;236m progress " + std::to_string(i) + "\x1b[K\x1b[m\n";
            }
            // Resets the region to the full screen and moves to row 24.
            text += "\x1b[r\x1b[24;1H";
        }
        // Every 2000th line is also a multiple of 400, so the clear follows the region block.
        if (line % 2000 == 0) {
            text += "\x1b[H\x1b[2J";
        }
    }
    return text;
}

// sourceStream's text with every CR removed, so lines end in bare LF; since the CRs go after
// generating, the result falls short of `size` by one byte per line.
std::string headersLfStream(size_t size)
{
    std::string text = sourceStream(size);
    std::erase(text, '\r');
    return text;
}

namespace {

// `count` lowercase letters, each followed by a combining acute accent when `accent` says so.
template <typename Accent> void appendLetters(std::string &text, Random &random, int count, Accent accent)
{
    // `accent` is called once per letter, after that letter's draw, so both can share one Random.
    for (int i = 0; i < count; ++i) {
        text += static_cast<char>('a' + random.below(26));
        if (accent()) {
            text += "\xcc\x81";
        }
    }
}

} // namespace

namespace {

// Words of one to nine letters that `appendWord` writes, a blank between them, on lines of about
// 70 columns.
template <typename AppendWord> std::string wordsOnLines(size_t size, Random &random, AppendWord appendWord)
{
    std::string text;
    int column = 0;
    while (text.size() < size) {
        // A word's length counts its letters only, plus the following blank; marks and accents add
        // bytes but no columns.
        const int length = 1 + static_cast<int>(random.below(9));
        appendWord(text, length);
        column += length + 1;
        // The break comes after the word that passes 70 columns.
        if (column > 70) {
            text += "\r\n";
            column = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

} // namespace

std::string marksStream(size_t size)
{
    Random random(0x5851F42D4C957F2DULL);
    // The lambda shares `random` with wordsOnLines by reference, so word lengths and letters come
    // from one sequence of draws.
    return wordsOnLines(size, random, [&](std::string &text, int length) {
        for (int i = 0; i < length; ++i) {
            appendMarkedLetter(text, random, random.below(3));
        }
    });
}

std::string accentsStream(size_t size)
{
    Random random(0x14057B7EF767814FULL);
    return wordsOnLines(size, random, [&](std::string &text, int length) {
        // Each letter gets the accent when its draw below 2 is zero.
        appendLetters(text, random, length, [&] { return random.below(2) == 0; });
    });
}

std::string emojiStream(size_t size)
{
    const char *const plain[] = {
        "\xf0\x9f\x98\x80", "\xf0\x9f\x8e\x89", "\xf0\x9f\x9a\x80", "\xf0\x9f\x90\xb1",
        "\xf0\x9f\x8d\x95", "\xe2\x9c\x85",     "\xf0\x9f\x94\xa5", "\xf0\x9f\x92\xa1",
    };
    // Bases that take a skin tone (U+1F3FB to U+1F3FF).
    const char *const toned[] = {"\xf0\x9f\x91\x8d", "\xf0\x9f\x91\x8b", "\xf0\x9f\x99\x8c",
                                 "\xf0\x9f\x91\xa9", "\xf0\x9f\xa7\x91"};
    const char *const joined[] = {
        "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",             // woman technologist
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x8d\xb3",             // man cook
        "\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88", // rainbow flag
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7\xe2\x80\x8d\xf0\x9f"
        "\x91\xa6",                                     // family of four
        "\xf0\x9f\x90\x95\xe2\x80\x8d\xf0\x9f\xa6\xba", // service dog
    };
    const char *const regions[] = {"DE", "FR", "JP", "US", "GB", "BR", "IN", "SE", "CA", "KR", "IT", "ES"};
    // Text-default characters shown as emoji by U+FE0F.
    const char *const selected[] = {"\xe2\x9d\xa4", "\xe2\x98\xba", "\xe2\x98\x80", "\xe2\x9c\x8f",
                                    "\xe2\x99\xbb"};
    Random random(0xDA942042E4DD58B5ULL);
    std::string text;
    int column = 0;
    while (text.size() < size) {
        const int length = 1 + static_cast<int>(random.below(5));
        for (int i = 0; i < length; ++i) {
            // Five kinds per emoji: plain, toned, joined, flag or text character with variation
            // selector.
            switch (random.below(5)) {
            case 0:
                text += random.pick(plain);
                break;
            case 1:
                text += random.pick(toned);
                appendUtf8(text, 0x1F3FB + random.below(5));
                break;
            case 2:
                text += random.pick(joined);
                break;
            case 3:
                for (const char letter : std::string(random.pick(regions))) {
                    // Each capital maps to its regional indicator: 'D' lies 3 past 'A', giving
                    // U+1F1E9.
                    appendUtf8(text, 0x1F1E6 + static_cast<uint32_t>(letter - 'A'));
                }
                break;
            default:
                text += random.pick(selected);
                text += "\xef\xb8\x8f";
                break;
            }
        }
        // Counts each emoji as two columns plus one blank; a three-emoji word adds 7, a flag pair
        // counting as one emoji.
        column += 2 * length + 1;
        if (random.below(3) == 0) {
            text += ' ';
            appendWords(text, random, 1);
            // The word after the emoji counts as 8 columns whatever its actual length.
            column += 8;
        }
        if (column > 64) {
            text += "\r\n";
            column = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

namespace {

// The colours git gives the graph's lanes, in order.
const char *const laneColours[] = {"\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[35m", "\x1b[36m"};

// The lanes left of a commit's text: its own marker or a bar in each, every lane in its colour.
std::string lanes(int count, int marked, const char *marker)
{
    // A `marked` of -1 gives a bar in every lane; the marker itself is written without a colour.
    // Each lane takes two columns, glyph and blank: lanes(3, 1, "*") gives a red bar, the star,
    // then a yellow bar.
    std::string text;
    for (int lane = 0; lane < count; ++lane) {
        if (lane == marked) {
            text += marker;
        } else {
            text += laneColours[lane % 6];
            text += "|\x1b[m";
        }
        text += ' ';
    }
    return text;
}

// `count` lowercase hex digits, one draw each.
std::string hexDigits(Random &random, int count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += digits[random.below(16)];
    }
    return text;
}

} // namespace

std::string gitLogStream(size_t size)
{
    const char *const authors[] = {"Ada Byron <ada@example.org>", "Linus Lee <linus@example.org>",
                                   "Grace Hopper <grace@example.org>", "Ken Tam <ken@example.org>"};
    const char *const folders[] = {"Kestrix/core/", "Kestrix/model/", "Kestrix/view/", "corvane/ui/",
                                   "tests/core/",   "bench/",         "docs/"};
    const char *const files[] = {
        "Terminal.cpp",     "Buffer.h",   "BufferLine.cpp", "EscapeSequenceParser.cpp",
        "TerminalView.cpp", "CharData.h", "README.md",      "CMakeLists.txt"};
    const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    Random random(0x2545F4914F6CDD1DULL);
    std::string text;
    // Graph lanes, kept between 1 and 5: a merge opens one only while fewer than five are open,
    // and a join closes one only while more than one is.
    int lanesOpen = 1;
    while (text.size() < size) {
        // The commit marker goes on one of the lanes open now.
        const int lane = static_cast<int>(random.below(static_cast<uint32_t>(lanesOpen)));
        const bool merge = random.below(6) == 0;
        text += lanes(lanesOpen, lane, "*");
        text += "\x1b[33mcommit " + hexDigits(random, 40) + "\x1b[m";
        if (random.below(5) == 0) {
            text += "\x1b[33m (\x1b[m\x1b[1;36mHEAD -> \x1b[m\x1b[1;32mmain\x1b[m\x1b[33m, \x1b[m\x1b[1;31m"
                    "origin/main\x1b[m\x1b[33m)\x1b[m";
        }
        text += "\r\n";
        if (merge && lanesOpen < 5) {
            // The branching row draws a backslash in the new lane's colour, index lanesOpen,
            // before the count grows.
            text += lanes(lanesOpen, lane, "|") + laneColours[lanesOpen % 6] + "\\\x1b[m  \r\n";
            ++lanesOpen;
        }
        // Built after any new lane opens, so every following row of the commit shows all open
        // lanes.
        const std::string bars = lanes(lanesOpen, -1, "");
        if (merge) {
            text += bars + "Merge: " + hexDigits(random, 9) + " " + hexDigits(random, 9) + "\r\n";
        }
        char date[96];
        std::snprintf(date, sizeof date, "Date:   %s Dec %u %02u:%02u:%02u 2024 +0100\r\n", random.pick(days),
                      1 + random.below(28), random.below(24), random.below(60), random.below(60));
        text +=
            bars + "Author: " + random.pick(authors) + "\r\n" + bars + date + bars + "\r\n" + bars + "    ";
        appendWords(text, random, 4 + static_cast<int>(random.below(8)));
        text += "\r\n" + bars + "\r\n";
        const int changed = 1 + static_cast<int>(random.below(5));
        int insertions = 0;
        int deletions = 0;
        for (int i = 0; i < changed; ++i) {
            const int added = static_cast<int>(random.below(40));
            const int removed = static_cast<int>(random.below(25));
            insertions += added;
            deletions += removed;
            char path[96];
            std::snprintf(path, sizeof path, " %s%s", random.pick(folders), random.pick(files));
            char count[16];
            std::snprintf(count, sizeof count, "%3d ", added + removed);
            // Pads the path to 40 bytes, strlen capped at 39 so at least one blank follows: a
            // 30-byte path gets 10. The plus and minus bars stop at 30 and 20 while the count
            // shows the full sum.
            text += bars + path + std::string(40 - std::min<size_t>(39, std::strlen(path)), ' ') + "| " +
                    count + "\x1b[32m" + std::string(static_cast<size_t>(std::min(added, 30)), '+') +
                    "\x1b[m\x1b[31m" + std::string(static_cast<size_t>(std::min(removed, 20)), '-') +
                    "\x1b[m\r\n";
        }
        char summary[128];
        std::snprintf(summary, sizeof summary, " %d files changed, %d insertions(+), %d deletions(-)\r\n",
                      changed, insertions, deletions);
        text += bars + summary;
        // When more than one lane is open and this draw is zero, the rightmost lane joins the one
        // left of it; the row is drawn with the reduced count, and the slash takes the closed
        // lane's colour.
        if (lanesOpen > 1 && random.below(4) == 0) {
            // A lane joins the one left of it.
            --lanesOpen;
            text += lanes(lanesOpen, -1, "") + laneColours[lanesOpen % 6] + "/\x1b[m\r\n";
        } else {
            text += bars + "\r\n";
        }
    }
    return text;
}

namespace {

// A word as man shows it on a terminal: bold letters struck twice, underlined ones over an
// underscore.
void appendOverstruck(std::string &text, const std::string &word, bool bold)
{
    // Three bytes per letter either way: bold is letter, backspace, letter; underline is
    // underscore, backspace, letter.
    for (const char letter : word) {
        if (bold) {
            text += letter;
            text += '\b';
            text += letter;
        } else {
            text += "_\b";
            text += letter;
        }
    }
}

} // namespace

std::string manPageStream(size_t size)
{
    const char *const sections[] = {"NAME",        "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS",
                                    "ENVIRONMENT", "FILES",    "EXAMPLES",    "SEE ALSO"};
    const char *const options[] = {"-a",        "--all", "-l",        "--recursive", "-n",
                                   "--dry-run", "-v",    "--verbose", "-o",          "--output"};
    Random random(0x9FB21C651E98DF25ULL);
    std::string text;
    // Each pass writes all nine sections in order, so the stream ends only after a full set of
    // sections once the size is passed.
    while (text.size() < size) {
        for (const char *section : sections) {
            appendOverstruck(text, section, true);
            text += "\r\n";
            const int paragraphs = 1 + static_cast<int>(random.below(4));
            for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
                // When this draw is zero, the paragraph opens with an option line: a bold option
                // and an underlined word.
                if (random.below(2) == 0) {
                    text += "       ";
                    appendOverstruck(text, random.pick(options), true);
                    text += ' ';
                    appendOverstruck(text, random.pick(words), false);
                    text += "\r\n";
                }
                const int lines = 2 + static_cast<int>(random.below(6));
                for (int line = 0; line < lines; ++line) {
                    // Body lines start with 14 blanks and end once past 70 bytes; overstruck words
                    // count their backspace bytes, so such lines fill fewer columns.
                    std::string body = "              ";
                    while (body.size() < 70) {
                        const std::string word = random.pick(words);
                        const uint32_t style = random.below(12);
                        // Style 0 bolds the word, 1 underlines it, every other draw leaves it
                        // plain.
                        if (style == 0) {
                            appendOverstruck(body, word, true);
                        } else if (style == 1) {
                            appendOverstruck(body, word, false);
                        } else {
                            body += word;
                        }
                        body += ' ';
                    }
                    text += body + "\r\n";
                }
                text += "\r\n";
            }
        }
    }
    return text;
}

} // namespace benchstreams

namespace benchstreams {

// Expects cols above 12 and rows of at least one, since the column draws use cols - 4 and cols -
// 12 as bounds.
std::string cjkRedrawStream(size_t size, int64_t cols, int64_t rows)
{
    const char *const edits[] = {"\x1b[2@", "\x1b[P", "\x1b[3P", "\x1b[2X", "\x1b[5X", "\x1b[K", "\x1b[1K"};
    Random random;
    // Starts on the alternate screen with the cursor home and the screen cleared.
    std::string text = "\x1b[?1049h\x1b[H\x1b[2J";
    // Writes a CUP with one-based row and column.
    auto moveTo = [&text](int64_t row, int64_t col) {
        text += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    };
    while (text.size() < size) {
        const int64_t row = 1 + random.below(static_cast<uint32_t>(rows));
        switch (random.below(4)) {
        case 0:
        case 1: {
            // A line of text drawn again from its start, as an editor redraws it.
            moveTo(row, 1);
            // Fills while a two-column ideograph still fits before cols - 8: with 80 columns the
            // line stops at column 71 or 72, and the clear takes the rest.
            for (int64_t column = 0; column + 2 <= cols - 8;) {
                if (random.below(6) == 0) {
                    text += ' ';
                    column += 1;
                } else {
                    appendUtf8(text, 0x4E00 + random.below(0x5200));
                    column += 2;
                }
            }
            text += "\x1b[K";
            break;
        }
        case 2:
            // An edit in the middle of a line, often between the halves of a wide character.
            moveTo(row, 1 + random.below(static_cast<uint32_t>(cols - 4)));
            text += random.pick(edits);
            // One to four ideographs follow the edit.
            for (int i = 0, count = 1 + static_cast<int>(random.below(4)); i < count; ++i) {
                appendUtf8(text, 0x4E00 + random.below(0x5200));
            }
            break;
        default:
            // A status or a cursor mark written over any column, halves included.
            moveTo(row, 1 + random.below(static_cast<uint32_t>(cols - 12)));
            text += "\x1b[7m";
            text += std::to_string(random.below(100000));
            text += "\x1b[m";
            break;
        }
    }
    // Leaves the alternate screen after the last piece, so the result passes `size` by this
    // sequence as well.
    return text + "\x1b[?1049l";
}

} // namespace benchstreams
