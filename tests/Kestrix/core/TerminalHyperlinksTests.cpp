/*
 * Tests the OSC 8 hyperlinks: which cells get the open link's payload, across wraps, wide
 * characters, scrolling, screen switches and payload size limits, and how payloads interned in the
 * shared AtomTable are given back. openLink and closeLink build the sequences from the OSC
 * helpers, and linkedColumns turns a row into an x/. mask that each test compares with an expected
 * string. The fixture tests share one 10-column terminal, while the TEST cases build their own
 * terminal to choose the scrollback and size.
 */
#include "Kestrix/model/AtomTable.h"
#include "OscTestSupport.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::oscBel;
using testing::oscSt;

// The default payload for openLink and linkedColumns. Cells store everything after "8;", so the
// string sent and the string compared are the same, parameters included.
const std::string link = "id=7;https://example.com/a";

// Wraps the payload in an opening sequence through oscSt; closeLink goes through oscBel, so each
// test feeds both helper forms.
std::string openLink(const std::string &payload = link)
{
    return oscSt("8;" + payload);
}

// An empty payload after "8;" ends the open link.
// NewLinkDropsTheOpenOneAndCloseWithoutLinkDoesNothing shows that it does nothing when no link is
// open.
const std::string closeLink = oscBel("8;;");

// The columns of a viewport row that carry the link's payload, written like "..xxxx.." for the
// first `width` columns.
std::string linkedColumns(Terminal &terminal, int64_t row, int64_t width, const std::string &payload = link)
{
    // A position that cellAt cannot give counts as '.', the same as a cell without the payload.
    std::string marks;
    for (int64_t col = 0; col < width; ++col) {
        const std::optional<CharData> cell = terminal.cellAt(col, row);
        marks += cell && cell->getPayload() == payload ? 'x' : '.';
    }
    return marks;
}

class HyperlinkTest : public ::testing::Test {
protected:
    Terminal terminal{nullptr, testing::xtermPaletteOptions(10, 5)};
};

TEST_F(HyperlinkTest, LinkCoversExactlyTheCellsPrintedWhileItWasOpen)
{
    // "ab" takes columns 0-1, the link covers "link" in columns 2-5, and "cd" after the close
    // falls in columns 6-7 without it.
    terminal.feedString("ab" + openLink() + "link" + closeLink + "cd");
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..xxxx....");
}

TEST_F(HyperlinkTest, OneCharacterLinkIsApplied)
{
    terminal.feedString("a" + openLink() + "b" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), ".x........");
}

TEST_F(HyperlinkTest, LinkStartingInTheLastColumnCoversItAndContinuesOnTheNextRow)
{
    // Column 9 is the last column, so "z" fills it and leaves a wrap pending.
    terminal.buffer()->setX(9);
    terminal.feedString(openLink() + "z" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), ".........x");

    terminal.feedString("\r\n");
    terminal.buffer()->setX(9);
    // "y" lands in column 9 of row 1 and "z" wraps to column 0 of row 2; the link follows it
    // across the wrap.
    terminal.feedString(openLink() + "yz" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 1, 10), ".........x");
    EXPECT_EQ(linkedColumns(terminal, 2, 10), "x.........");
}

TEST_F(HyperlinkTest, LinkOpenedWhileAWrapIsPendingStartsOnTheNextRow)
{
    // Ten digits fill all of row 0 and leave the wrap pending, so none of row 0 is linked and the
    // link starts at column 0 of row 1.
    terminal.feedString("0123456789" + openLink() + "ab" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..........");
    EXPECT_EQ(linkedColumns(terminal, 1, 10), "xx........");
}

TEST_F(HyperlinkTest, WrappedLinkCoversTheRowsBetween)
{
    // "1234567" takes columns 0-6. The 16 linked letters then fill columns 7-9 (3), all of row 1
    // (10) and columns 0-2 of row 2 (3). "!" in column 3 comes after the close and is not linked.
    terminal.feedString("1234567" + openLink() + "abcdefghijklmnop" + closeLink + "!");
    EXPECT_EQ(linkedColumns(terminal, 0, 10), ".......xxx");
    EXPECT_EQ(linkedColumns(terminal, 1, 10), "xxxxxxxxxx");
    EXPECT_EQ(linkedColumns(terminal, 2, 10), "xxx.......");
}

TEST_F(HyperlinkTest, WideCharacterLinkCoversBothHalves)
{
    // The wide character takes two cells, and both of them carry the payload.
    terminal.feedString(openLink() + "\xe4\xb8\xad" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "xx........");
}

TEST_F(HyperlinkTest, OpeningAndClosingWithoutPrintingLeavesTheCellsAlone)
{
    terminal.feedString("abc");
    terminal.buffer()->setX(1);
    terminal.feedString(openLink() + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..........");
    const BufferLine *line = terminal.screenLine(0);
    // The raw atom is checked as well as getPayload, so an empty link must not leave even a
    // default-looking atom on the cells.
    for (int64_t col = 0; col < 10; ++col) {
        EXPECT_EQ((*line)[col].payload, TinyAtom{}) << col;
    }
}

TEST_F(HyperlinkTest, NewLinkDropsTheOpenOneAndCloseWithoutLinkDoesNothing)
{
    // The first link's "ab" ends up with no payload at all: cells are filled in only at a close,
    // and opening a new link drops the one still pending. Only "cd" in columns 2-3 gets the second
    // link, and the close leaves no tracking behind.
    terminal.feedString(closeLink + openLink("id=1;https://one") + "ab" + openLink() + "cd" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10, "id=1;https://one"), "..........");
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..xx......");
    EXPECT_FALSE(terminal.hyperLinkTracking().has_value());
}

TEST_F(HyperlinkTest, LinkKeepsItsCellsWhenAFullRingScrollsUnderIt)
{
    // No scrollback: the ring is full from the start, so scrolling leaves yBase alone.
    Terminal full(nullptr, testing::xtermPaletteOptions(10, 3));
    // With no scrollback the ring is already full, so a scroll moves content without changing
    // yBase. The tracked start must follow the line itself, not a row index offset by yBase.
    full.setScrollbackLines(std::nullopt);
    // The cursor goes to row 2 and "12345678" fills columns 0-7. "ab" fills columns 8-9, and "cd"
    // wraps, scrolling the 3-row screen up one, so the link now starts on row 1 and ends on row 2.
    full.feedString("\r\n\r\n12345678" + openLink() + "abcd" + closeLink);
    ASSERT_EQ(full.buffer()->yBase(), 0);
    EXPECT_EQ(linkedColumns(full, 1, 10), "........xx");
    EXPECT_EQ(linkedColumns(full, 2, 10), "xx........");
}

TEST_F(HyperlinkTest, LinkFollowsItsStartLineWhenLinesAreInsertedAbove)
{
    terminal.feedString("\r\n" + openLink() + "ab");
    terminal.buffer()->setY(0);
    // A reverse index on the top row inserts a line above, which pushes the linked "ab" from row 1
    // down to row 2 before the close.
    terminal.feedString("\x1bM");
    terminal.buffer()->setY(2);
    terminal.feedString(closeLink);
    EXPECT_EQ(linkedColumns(terminal, 1, 10), "..........");
    EXPECT_EQ(linkedColumns(terminal, 2, 10), "xx........");
    EXPECT_EQ(testing::rowText(terminal, 2), "ab");
}

TEST_F(HyperlinkTest, LinkClosedOnTheOtherScreenIsNotApplied)
{
    terminal.feedString("a" + openLink() + "bc");
    terminal.activateAlternateScreen(std::nullopt);
    // The link was opened on the normal screen and closed on the alternate one, so neither screen
    // gets it.
    terminal.feedString("de" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..........");
    terminal.activateNormalScreen(false);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..........");
}

TEST_F(HyperlinkTest, OversizedPayloadIsIgnoredWithoutAnAtom)
{
    const std::string longest =
        "id=9;https://example.com/" + std::string(Terminal::maximumHyperlinkPayloadLength - 25, 'a');
    ASSERT_EQ(longest.size(), Terminal::maximumHyperlinkPayloadLength);
    terminal.feedString(openLink(longest) + "ab" + closeLink);
    EXPECT_EQ(linkedColumns(terminal, 0, 10, longest), "xx........");

    const size_t payloads = AtomTable::shared().count();
    const std::string oversized = longest + "b";
    // The payload one byte over the limit is ignored without being interned, since the atom count
    // does not change. Its open still drops the pending default link, so "cd" stays unlinked as
    // well.
    terminal.feedString(openLink() + "cd" + openLink(oversized) + "ef" + closeLink);
    EXPECT_EQ(AtomTable::shared().count(), payloads);
    EXPECT_EQ(linkedColumns(terminal, 0, 10), "..........");
    EXPECT_EQ(linkedColumns(terminal, 0, 10, oversized), "..........");
}

TEST(Hyperlinks, ManyLargeLinksOnAScreenWithoutScrollbackKeepOnlyAboutWhatItShows)
{
    // Each URI is about 7.9 KB. Cells store ";" + uri because the sequence's parameter field is
    // empty.
    const auto uri = [](int index) {
        return "https://example.invalid/" + std::to_string(index) + "/" + std::string(7900, 'p');
    };
    Terminal terminal(nullptr, testing::optionsOfSize(80, 24, 0));
    const size_t retainedBefore = AtomTable::shared().retainedBytes();
    const int count = 2000;
    for (int i = 0; i < count; ++i) {
        terminal.feedString("\x1b]8;;" + uri(i) + "\x1b\\" + std::to_string(i) + "\x1b]8;;\x1b\\\r\n");
    }
    // The screen shows 23 links of 8 KB; 2,000 of them take 16 MB.
    const size_t bound = 4 * 1024 * 1024;
    const size_t retainedAfter = AtomTable::shared().retainedBytes();
    // Subtracting the smaller of the two counts keeps the difference from underflowing if the
    // shared table shrank below its earlier size while the test ran.
    EXPECT_LE(retainedAfter - std::min(retainedBefore, retainedAfter), bound);
    EXPECT_LE(terminal.heldAtomBytes(), bound);
    for (int64_t row = 0; row < 23; ++row) {
        const std::string number = testing::rowText(terminal, row);
        // The final "\r\n" leaves the last row empty, so rows 0-22 show the last 23 numbers. Row 0
        // holds 1977, which gives the mask "xxxx..".
        const int index = count - 23 + static_cast<int>(row);
        ASSERT_EQ(number, std::to_string(index));
        const std::string linked = std::string(number.size(), 'x') + std::string(6 - number.size(), '.');
        EXPECT_EQ(linkedColumns(terminal, row, 6, ";" + uri(index)), linked) << row;
    }
}

TEST(Hyperlinks, LinksKeepComingAfterMoreDistinctLinksThanThereAreCodes)
{
    const auto numbered = [](int index) { return ";https://example.invalid/" + std::to_string(index); };
    const auto line = [&](int index) { return openLink(numbered(index)) + "L" + closeLink + "\r\n"; };
    // Each link scrolls off a screen without scrollback a few lines after it came.
    Terminal terminal(nullptr, testing::optionsOfSize(10, 5, 0));
    // This is more distinct links than there are codes, so the links only keep getting codes if
    // codes freed by lines scrolling off are used again. The stream is fed in chunks of about 64
    // KB.
    const int count = AtomTable::lastUsableCode + 10000;
    std::string stream;
    for (int i = 0; i < count; ++i) {
        stream += line(i);
        if (stream.size() > 64 * 1024) {
            terminal.feedString(stream);
            stream.clear();
        }
    }
    terminal.feedString(stream);
    // On the 5-row screen the final "\r\n" leaves row 4 empty, so rows 0-3 hold the last four
    // links.
    for (int64_t row = 0; row < 4; ++row) {
        EXPECT_EQ(linkedColumns(terminal, row, 2, numbered(count - 4 + int(row))), "x.") << row;
    }
    // A terminal made afterwards gets links as well.
    Terminal fresh(nullptr, testing::optionsOfSize(10, 5));
    // A terminal made after all that churn can still get a code for a new link.
    fresh.feedString(line(-1));
    EXPECT_EQ(linkedColumns(fresh, 0, 2, numbered(-1)), "x.");
}

TEST(Hyperlinks, ATerminalThatGoesGivesBackItsLinks)
{
    const size_t retainedBefore = AtomTable::shared().retainedBytes();
    uint16_t code = 0;
    {
        Terminal terminal(nullptr, testing::optionsOfSize(10, 5));
        terminal.feedString("\x1b]8;;https://example.invalid/goes\x1b\\ab\x1b]8;;\x1b\\");
        code = terminal.cellAt(0, 0)->payload.code;
        EXPECT_EQ(TinyAtom::lookup(code), ";https://example.invalid/goes");
    }
    // Once the terminal is destroyed, its code no longer resolves and the shared table's retained
    // bytes are back to what they were before.
    EXPECT_EQ(TinyAtom::lookup(code), std::nullopt);
    EXPECT_EQ(AtomTable::shared().retainedBytes(), retainedBefore);
}

} // namespace
} // namespace kestrix
