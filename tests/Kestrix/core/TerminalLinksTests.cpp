/*
 * Tests linkMatch, which looks up a link at a buffer or screen position. It finds either an
 * explicit OSC 8 link from the cell payload or an implicit one matched by LinkPattern in the row
 * text, and gives back the link text and the columns it covers on each row. Table cases from
 * linkCases cover edge trimming, payload parsing, wide and multi-cell characters and rows joined
 * without a wrap flag. Separate tests cover explicit-only lookups, viewport coordinates, flagged
 * wraps and the bound on pattern backtracking.
 */
#include "Kestrix/core/LinkPattern.h"
#include "TerminalTestSupport.h"

#include <chrono>
#include <gtest/gtest.h>

namespace kestrix {
namespace {

using Range = LinkMatch::RowRange;

// Wraps the text in an open sequence carrying the payload and an empty close, both ended with ESC
// backslash.
std::string osc8(const std::string &payload, const std::string &text)
{
    return "\x1b]8;" + payload + "\x1b\\" + text + "\x1b]8;;\x1b\\";
}

// One table case. lookup is the cell asked about, and rowRanges lists {row, first column, column
// past the end} for each row the link touches.
struct LinkCase {
    const char *name;
    std::string output;
    Position lookup;
    // Empty: no link.
    std::string text;
    std::vector<Range> rowRanges;
    bool isExplicit = false;
};

const std::string url40 = "https://x.test/" + std::string(25, 'a'); // exactly 40 characters

std::vector<LinkCase> linkCases()
{
    // For an explicit payload the text is everything after the first ';', later semicolons
    // included. A payload with no ';' falls back to matching the printed text. The ranges show
    // that the astral character takes one cell (URL at column 2), while the emoji and the
    // two-scalar cluster take two cells each (URL at column 3).
    return {
        {"trailing comma left out", "see https://x.test/a, ok", {6, 0}, "https://x.test/a", {{0, 4, 20}}},
        {"trailing full stop left out", "at https://x.test/b.", {3, 0}, "https://x.test/b", {{0, 3, 19}}},
        {"explicit payload with parameters",
         "x " + osc8("id=1:foo=bar;https://x.test/a;b", "here") + " y",
         {3, 0},
         "https://x.test/a;b",
         {{0, 2, 6}},
         true},
        {"right half of a wide character",
         osc8("id=2;https://x.test/wide", "\xe4\xb8\xad") + "z",
         {1, 0},
         "https://x.test/wide",
         {{0, 0, 2}},
         true},
        {"payload without a separator falls back to the text",
         osc8("nolink", "https://y.test/z"),
         {4, 0},
         "https://y.test/z",
         {{0, 0, 16}}},
        {"url to the last column continues on an unflagged row",
         url40 + "\r\n/tail more",
         {2, 1},
         url40 + "/tail",
         {{0, 0, 40}, {1, 0, 5}}},
        {"astral character before a url",
         "\xf0\x9d\x90\x80 https://x.test/c",
         {5, 0},
         "https://x.test/c",
         {{0, 2, 18}}},
        {"emoji before a url", "\xf0\x9f\x98\x80 https://x.test/d", {6, 0}, "https://x.test/d", {{0, 3, 19}}},
        {"multi-scalar cluster before a url",
         "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd https://x.test/e",
         {6, 0},
         "https://x.test/e",
         {{0, 3, 19}}},
        {"blank cell after a url", "https://x.test/f   ", {17, 0}, "", {}},
        {"cell outside any url", "word https://x.test/g", {1, 0}, "", {}},
        {"path after a dollar sign is not a link", "echo $HOME", {7, 0}, "", {}},
        {"relative path with a dot", "edit src/main.cpp now", {8, 0}, "src/main.cpp", {{0, 5, 17}}},
    };
}

TEST(TerminalLinksTest, LookupsGiveTheLinkTextAndRowRanges)
{
    for (const LinkCase &c : linkCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh 40x6 terminal, so no case sees output from another.
        Terminal terminal{nullptr, testing::optionsOfSize(40, 6)};
        terminal.feedString(c.output);
        const std::optional<LinkMatch> match =
            terminal.linkMatch(LinkLookupLocation::buffer(c.lookup), LinkLookupMode::explicitAndImplicit);
        if (c.text.empty()) {
            EXPECT_FALSE(match.has_value()) << match->text;
            continue;
        }
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->text, c.text);
        EXPECT_EQ(match->rowRanges, c.rowRanges);
        EXPECT_EQ(match->isExplicit, c.isExplicit);
        // The match reports the row it was looked up on, even when its ranges reach a later row.
        EXPECT_EQ(match->row, c.lookup.row);
    }
}

TEST(TerminalLinksTest, ExplicitOnlyIgnoresUrlsInTheText)
{
    Terminal terminal{nullptr, testing::optionsOfSize(40, 4)};
    // The text prefix is 17 characters, so the explicit link's "b" sits in column 17, and column 2
    // is inside the plain URL.
    terminal.feedString("https://x.test/a " + osc8(";https://x.test/b", "b"));
    EXPECT_FALSE(terminal.linkMatch(LinkLookupLocation::buffer({2, 0}), LinkLookupMode::explicitOnly));
    const auto match = terminal.linkMatch(LinkLookupLocation::buffer({17, 0}), LinkLookupMode::explicitOnly);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://x.test/b");
}

TEST(TerminalLinksTest, ScreenLocationsCountFromTheTopOfTheViewport)
{
    Terminal terminal{nullptr, testing::optionsOfSize(40, 3)};
    // Four line feeds on the 3-row screen scroll the first URL out of view, which puts the
    // viewport and the buffer rows out of step.
    terminal.feedString("https://x.test/top\r\n\r\n\r\n\r\nhttps://x.test/bottom");
    const auto match =
        terminal.linkMatch(LinkLookupLocation::screen({3, 2}), LinkLookupMode::explicitAndImplicit);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://x.test/bottom");
    // Screen row 2 is turned into the buffer row yDisp + 2, and that is the row the match reports.
    EXPECT_EQ(match->row, terminal.buffer()->yDisp() + 2);
}

TEST(TerminalLinksTest, FlaggedWrapJoinsRowsAndDropsNothing)
{
    Terminal terminal{nullptr, testing::optionsOfSize(20, 4)};
    // In 20 columns, "go " takes 3 and the 26-character URL fills columns 3-19 (17 characters).
    // Its last 9 characters wrap to row 1, giving {1, 0, 9}.
    terminal.feedString("\x1b[?7h"
                        "go https://x.test/long/path/x end");
    const auto match =
        terminal.linkMatch(LinkLookupLocation::buffer({2, 1}), LinkLookupMode::explicitAndImplicit);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text, "https://x.test/long/path/x");
    EXPECT_EQ(match->rowRanges, (std::vector<Range>{{0, 3, 20}, {1, 0, 9}}));
    EXPECT_EQ(match->start, 0);
    EXPECT_EQ(match->end, 9);
}

// Lines a host can write to make the pattern backtrack without end: every lookup must still come
// back at once with no link, not after seconds (or hours).
TEST(TerminalLinksTest, HostileLinesGiveNoMatchWithinTheBound)
{
    const std::vector<std::string> hostileRows = {
        "http://" + std::string(60, ',') + " ",
        "http://[" + std::string(60, '1'),
        "http://" + std::string(73, ','),
    };
    for (const std::string &row : hostileRows) {
        SCOPED_TRACE(row);
        Terminal terminal{nullptr, testing::optionsOfSize(80, 24)};
        // Every one of the 24 rows gets the same hostile text, so a lookup that follows rows in
        // either direction meets more of it.
        for (int64_t line = 0; line < 24; ++line) {
            terminal.feedString("\x1b[" + std::to_string(line + 1) + ";1H" + row);
        }
        const auto started = std::chrono::steady_clock::now();
        for (int64_t col : {3, 40, 70}) {
            const auto match = terminal.linkMatch(LinkLookupLocation::buffer({col, 12}),
                                                  LinkLookupMode::explicitAndImplicit);
            EXPECT_FALSE(match.has_value()) << match->text;
        }
        // One limit covers all three lookups on a screen, not each lookup on its own.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

TEST(TerminalLinksTest, AnExhaustedBudgetFindsNothingAfterwards)
{
    // A pattern built with a budget of 0 runs out on the first hostile input. After that even an
    // ordinary URL finds nothing, so an exhausted pattern stays exhausted.
    LinkPattern pattern(0);
    EXPECT_FALSE(pattern.matches(u"http://" + std::u16string(40, u',') + u" ").has_value());
    EXPECT_TRUE(pattern.exhausted());
    EXPECT_FALSE(pattern.matches(u"https://x.test/a").has_value());
}

} // namespace
} // namespace kestrix
