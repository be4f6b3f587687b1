/*
 * Tests the defaults of TerminalOptions and how some of its fields shape a Terminal built from
 * them. One field sets the cursor style a host query is told, and another sets whether a line feed
 * also returns the carriage, across LNM changes and resets. It also checks that each CursorStyle
 * round-trips through its raw name and that near-miss names give no style.
 */
#include "Kestrix/core/TerminalOptions.h"
#include "TerminalTestSupport.h"

#include <cctype>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace kestrix {
namespace {

using testing::optionsOfSize;
using testing::RecordingDelegate;
using testing::rowText;

TEST(TerminalOptions, DefaultsDescribeAnEightyByTwentyFiveXterm)
{
    const TerminalOptions options;
    EXPECT_EQ(options.cols, 80);
    EXPECT_EQ(options.rows, 25);
    EXPECT_FALSE(options.convertEol);
    EXPECT_EQ(options.termName, "xterm-256color");
    EXPECT_EQ(options.cursorStyle, CursorStyle::blinkBlock);
    EXPECT_FALSE(options.screenReaderMode);
    EXPECT_EQ(options.scrollback, 500);
    EXPECT_EQ(options.tabStopWidth, 8);
    EXPECT_TRUE(options.enableSixelReported);
    EXPECT_EQ(options.kittyImageCacheLimitBytes, 335544320);
    EXPECT_EQ(options.ansi256PaletteStrategy, Ansi256PaletteStrategy::base16Lab);
    EXPECT_EQ(options.regionalIndicatorWidth, RegionalIndicatorWidth::wide);
    EXPECT_FALSE(options.allowsKittyLocalMedia);
}

TEST(TerminalOptions, CursorStyleIsWhatAHostAskingForItIsTold)
{
    // DECRQSS for DECSCUSR, before the host has set any style.
    const std::pair<CursorStyle, const char *> cases[] = {
        {CursorStyle::steadyBlock, "\x1bP1$r2 q\x1b\\"},
        {CursorStyle::steadyUnderline, "\x1bP1$r4 q\x1b\\"},
        {CursorStyle::steadyBar, "\x1bP1$r6 q\x1b\\"},
    };
    // Each style gets its own delegate and terminal, so one case's reply never mixes with
    // another's.
    for (const auto &[style, reply] : cases) {
        RecordingDelegate delegate;
        TerminalOptions options = optionsOfSize(10, 3);
        options.cursorStyle = style;
        Terminal terminal(&delegate, options);
        terminal.feedString("\x1bP$q q\x1b\\");
        // reply + 1 skips the leading ESC so a failure message prints readably.
        EXPECT_EQ(delegate.sent, reply) << reply + 1;
    }
}

TEST(TerminalOptions, ConvertEolMakesALineFeedReturnTheCarriageAgainAfterEachReset)
{
    const struct {
        bool convertEol;
        const char *setUp;
        bool returns;
    } cases[] = {
        {false, "", false},
        {true, "", true},
        // The host's line-feed mode (LNM) holds until a reset, which brings back the option's.
        {true, "\x1b[20l", false},
        {false, "\x1b[20h", true},
        {true,
         "\x1b[20l\x1b"
         "c",
         true},
        {true, "\x1b[20l\x1b[!p", true},
        {false,
         "\x1b[20h\x1b"
         "c",
         false},
        {false, "\x1b[20h\x1b[!p", false},
    };
    // The text goes to home as ab, then a line feed, then cd. With a carriage return, row 1 reads
    // cd; without one, cd starts at column 2, under the end of ab.
    for (const auto &c : cases) {
        TerminalOptions options = optionsOfSize(10, 3);
        options.convertEol = c.convertEol;
        // A null delegate is enough because this test only reads the screen.
        Terminal terminal(nullptr, options);
        terminal.feedString(c.setUp);
        terminal.feedString("\x1b[Hab\ncd");
        EXPECT_EQ(rowText(terminal, 1), c.returns ? "cd" : "  cd") << c.convertEol << " " << c.setUp;
    }
}

TEST(CursorStyle, EveryStyleReadsBackFromItsNameAndOnlyFromIt)
{
    const CursorStyle styles[] = {
        CursorStyle::blinkBlock,      CursorStyle::steadyBlock, CursorStyle::blinkUnderline,
        CursorStyle::steadyUnderline, CursorStyle::blinkBar,    CursorStyle::steadyBar,
    };
    std::set<std::string> names;
    for (const CursorStyle style : styles) {
        const std::string name(rawValue(style));
        // A non-empty name is needed below, where the last near miss drops the final character.
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(names.insert(name).second) << name << " names two styles";
        EXPECT_EQ(cursorStyleFromRawValue(name), style) << name;
        // Names are exact: another case, a blank after it, or a part of it names nothing.
        std::string otherCase = name;
        // Flipping the case of the first character only gives a different string when that
        // character is a letter, so this also requires each name to start with one.
        otherCase[0] = static_cast<char>(std::isupper(otherCase[0]) ? std::tolower(otherCase[0])
                                                                    : std::toupper(otherCase[0]));
        for (const std::string &nearMiss : {otherCase, name + " ", name.substr(0, name.size() - 1)}) {
            EXPECT_EQ(cursorStyleFromRawValue(nearMiss), std::nullopt) << nearMiss;
        }
    }
    EXPECT_EQ(cursorStyleFromRawValue(""), std::nullopt);
}

} // namespace
} // namespace kestrix
