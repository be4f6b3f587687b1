/*
 * Tests of how a Terminal turns its stored cells back into text: getDisplayText between two
 * positions, getSelectedLines as logical lines of fragments, lineSegmentText for part of one row,
 * and bufferTextData as encoded bytes. Each test feeds output to a fresh small terminal with
 * feedString and compares what comes back.
 */
#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace kestrix;
using namespace kestrix::testing;

namespace {

// One extraction case: the output fed, the two positions as column then row, and the text expected
// between them.
struct TextCase {
    const char *name;
    const char *output;
    Position start;
    Position end;
    std::string expected;
};

TEST(TerminalTextExtraction, DisplayTextBetweenTwoPositions)
{
    // In "WrappedRowsJoin", thirteen characters in ten columns spill onto row 1, and the end {9,
    // 1} reads them back as one run with no line break. In "EndColumnIsExclusive", {1, 0} to {4,
    // 0} reads columns 1, 2 and 3, giving "bcd".
    const TextCase cases[] = {
        {"WideCharacterReadsOnce",
         "ab\xE6\xBC\xA2"
         "c",
         {0, 0},
         {5, 0},
         "ab\xE6\xBC\xA2"
         "c"},
        {"ClusterReadsWhole", "e\xCC\x81x", {0, 0}, {2, 0}, "e\xCC\x81x"},
        {"TrailingBlankRowsGiveNoLineBreaks", "abc", {0, 0}, {9, 2}, "abc"},
        {"BlankRowBetweenGivesTwoLineBreaks", "a\r\n\r\nb", {0, 0}, {5, 2}, "a\n\nb"},
        {"TypedTrailingBlanksStay", "ab   ", {0, 0}, {9, 0}, "ab   "},
        {"UnwrittenTrailingCellsDrop", "ab", {0, 0}, {9, 0}, "ab"},
        {"EmptyCellsInsideReadAsBlanks", "ab\x1b[9Gc", {0, 0}, {9, 0}, "ab      c"},
        {"EndColumnIsExclusive", "abcdef", {1, 0}, {4, 0}, "bcd"},
        {"WrappedRowsJoin", "0123456789abc", {0, 0}, {9, 1}, "0123456789abc"},
        {"EndBeforeStartIsSwapped", "abc\r\ndef", {2, 1}, {1, 0}, "bc\nde"},
        {"EqualEndsAreEmpty", "abc", {1, 0}, {1, 0}, ""},
        {"StartPastTheLinesIsEmpty", "abc", {0, 40}, {5, 41}, ""},
        {"EndRowIsLimitedToTheLastLine", "abc\r\ndef", {0, 0}, {2, 900}, "abc\ndef"},
        {"ColouredEmptyRowIsNotBlank", "a\r\n\x1b[41m\x1b[K\x1b[m\r\n", {0, 0}, {9, 2}, "a\n"},
    };
    for (const TextCase &c : cases) {
        RecordingDelegate delegate;
        // A new terminal for each case, so no case's output shows up in the next.
        Terminal terminal(&delegate, optionsOfSize(10, 5, 0));
        terminal.feedString(c.output);
        // The case name tags any failure.
        EXPECT_EQ(terminal.getDisplayText(c.start, c.end), c.expected) << c.name;
    }
}

TEST(TerminalTextExtraction, SelectedLinesKeepOneLinePerLogicalLine)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 5, 0));
    terminal.feedString("0123456789ab\r\n\r\nxy\r\n");
    // The range {0, 0} to {9, 4} covers all five rows of the screen.
    const std::vector<Line> lines = terminal.getSelectedLines({0, 0}, {9, 4}, *terminal.buffer());
    std::vector<std::string> described;
    for (const Line &line : lines) {
        described.push_back(line.debugDescription());
    }
    // The wrapped pair is one line of two fragments; the blank row is a line of its own; the blank
    // row at the end of the range gives nothing.
    EXPECT_EQ(described,
              (std::vector<std::string>{"3/13: [0123456789][ab][\\n]", "2/1: [][\\n]", "1/2: [xy]"}));
    ASSERT_EQ(lines[0].fragments().size(), 3U);
    EXPECT_EQ(lines[0].fragments()[1], (LineFragment{"ab", 1, 0, 2}));
    EXPECT_EQ(lines[0].fragments()[2], LineFragment::lineBreak(1));
}

TEST(TerminalTextExtraction, LineSegmentTextReadsEmptyCellsInsideAsBlanks)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 5, 0));
    // ESC [4G moves to column 4, counted from 1, so "b" lands in cell 3 and cells 1 and 2 stay
    // unwritten.
    terminal.feedString("a\x1b[4Gb\xE6\xBC\xA2");
    EXPECT_EQ(terminal.lineSegmentText(0, 0, -1), "a  b\xE6\xBC\xA2");
    // Starting on the right half of the wide character skips it.
    EXPECT_EQ(terminal.lineSegmentText(0, 5, -1), "");
    // Columns 1 up to 4, end excluded: two empty cells read as blanks, then "b".
    EXPECT_EQ(terminal.lineSegmentText(0, 1, 4), "  b");
    // Row 7 lies past the five rows, so nothing is read.
    EXPECT_EQ(terminal.lineSegmentText(7, 0, -1), "");
}

TEST(TerminalTextExtraction, BufferTextDataWritesCellsAsStored)
{
    RecordingDelegate delegate;
    Terminal terminal(&delegate, optionsOfSize(10, 3, 0));
    terminal.feedString("ab\xE6\xBC\xA2"
                        "c\r\n\r\nx");
    // After the wide character's UTF-8 comes a NUL for its second cell, and each of the three rows
    // ends in a line feed.
    const std::string utf8{'a', 'b', '\xE6', '\xBC', '\xA2', '\0', 'c', '\n', '\n', 'x', '\n'};
    // With no encoding named, the bytes come back as the UTF-8 that was fed.
    const std::vector<uint8_t> data = terminal.bufferTextData(Terminal::BufferKind::active);
    EXPECT_EQ(std::string(data.begin(), data.end()), utf8);
    // A line the encoding cannot carry is left out with its line feed.
    const std::vector<uint8_t> ascii =
        terminal.bufferTextData(Terminal::BufferKind::normal, Terminal::TextEncoding::ascii);
    EXPECT_EQ(std::string(ascii.begin(), ascii.end()), "\nx\n");
}

} // namespace
