/*
 * Checks how SGR sequences set the attribute the Terminal gives to new text. A table of SgrCase
 * rows drives a parameterized test; each row holds a sequence, the Attribute it should leave and
 * any text it should print to stdout. The test feeds the sequence to a new terminal, compares
 * curAttr and then the attribute on a written cell. Further tests feed two terminals the same
 * parameters in different ways and require equal attributes, since plain lists, lone parameters
 * and resets each have a path apart from the general walk. Two more bound how much the
 * unknown-parameter report prints.
 */
#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

using namespace kestrix;
using namespace kestrix::testing;

namespace {

using Color = Attribute::Color;

// Builds an attribute that differs from the default only in its style set and underline style;
// table cases that use CharacterStyle::underline pass an UnderlineStyle as well.
Attribute with(CharacterStyle style, UnderlineStyle underline = UnderlineStyle::none)
{
    Attribute attribute;
    attribute.style = style;
    attribute.underlineStyle = underline;
    return attribute;
}

// Each of these three helpers sets one colour field on an otherwise default attribute.
Attribute foreground(Color color)
{
    Attribute attribute;
    attribute.fg = color;
    return attribute;
}

Attribute background(Color color)
{
    Attribute attribute;
    attribute.bg = color;
    return attribute;
}

Attribute underlineColor(Color color)
{
    Attribute attribute;
    attribute.underlineColor = color;
    return attribute;
}

// expected is checked twice, as curAttr right after the sequence and as the attribute of the next
// character written.
struct SgrCase {
    const char *name;
    const char *sequence;
    Attribute expected;
    // What the sequence prints, line by line.
    const char *printed = "";
};

// Each case is named by what it shows, in test names as in failures.
void PrintTo(const SgrCase &c, std::ostream *os)
{
    *os << c.name;
}

// The default attribute, which every reset must leave.
const Attribute plain;
const CharacterStyle underline = CharacterStyle::underline;

// Rows cover styles and underline styles, palette and true colours in semicolon and colon forms,
// clamping, malformed and unknown colour forms, sub-parameters on other parameters, and parameters
// that print a report.
const SgrCase sgrCases[] = {
    {"CSI m resets", "\x1b[1;4;31;42m\x1b[m", plain},
    {"0 resets", "\x1b[1;4:3;31;42;58;5;1m\x1b[0m", plain},
    {"a reset in the middle", "\x1b[1;0;4m", with(underline, UnderlineStyle::single)},
    {"styles", "\x1b[1;2;3;5;7;8;9m",
     with({CharacterStyle::bold, CharacterStyle::dim, CharacterStyle::italic, CharacterStyle::blink,
           CharacterStyle::inverse, CharacterStyle::invisible, CharacterStyle::crossedOut})},
    {"styles cleared", "\x1b[1;2;3;5;7;8;9;23;25;27;28;29m",
     with({CharacterStyle::bold, CharacterStyle::dim})},
    {"22 clears bold and dim", "\x1b[1;2;3;22m", with(CharacterStyle::italic)},
    {"21 is a double underline", "\x1b[21m", with(underline, UnderlineStyle::double_)},
    {"24 removes any underline", "\x1b[21;24m", plain},
    {"4:3 is curly", "\x1b[4:3m", with(underline, UnderlineStyle::curly)},
    {"4:5 is dashed", "\x1b[4:5m", with(underline, UnderlineStyle::dashed)},
    {"4:0 removes the underline", "\x1b[4m\x1b[4:0m", plain},
    {"4:9 is single", "\x1b[4:9m", with(underline, UnderlineStyle::single)},
    {"4;3 is underline and italic", "\x1b[4;3m",
     with({underline, CharacterStyle::italic}, UnderlineStyle::single)},

    {"30-37", "\x1b[33m", foreground(Color::ansi256(3))},
    {"90-97 are the bright colours", "\x1b[97m", foreground(Color::ansi256(15))},
    {"40-47", "\x1b[44m", background(Color::ansi256(4))},
    {"100-107 are the bright colours", "\x1b[100m", background(Color::ansi256(8))},
    {"39 and 49 restore the defaults", "\x1b[31;41;39;49m", plain},
    {"256 colours", "\x1b[38;5;196m", foreground(Color::ansi256(196))},
    // An index past the palette takes its last entry, in every target and both spellings.
    {"an index past 255 is 255", "\x1b[31m\x1b[38;5;300m", foreground(Color::ansi256(255))},
    {"an index far past 255 is 255", "\x1b[38;5;4294967297m", foreground(Color::ansi256(255))},
    {"a background index past 255 is 255", "\x1b[42m\x1b[48;5;256m", background(Color::ansi256(255))},
    {"an index past 255 with colons is 255", "\x1b[42m\x1b[48:5:256;1m",
     [] {
         // 48:5:256 is clamped to index 255, and the 1 after the colon group still makes the text
         // bold.
         Attribute attribute = with(CharacterStyle::bold);
         attribute.bg = Color::ansi256(255);
         return attribute;
     }()},
    {"a foreground index past 255 with colons is 255", "\x1b[38:5:999m", foreground(Color::ansi256(255))},
    {"an underline index past 255 is 255", "\x1b[58;5;99999999999999999999m",
     underlineColor(Color::ansi256(255))},
    {"an underline index past 255 with colons is 255", "\x1b[58:5:300m", underlineColor(Color::ansi256(255))},
    {"a clamped index takes only its own parameter", "\x1b[38;5;1000;3m",
     [] {
         // 1000 is clamped to 255 and takes no more parameters, so the 3 after it still turns
         // italic.
         Attribute attribute = with(CharacterStyle::italic);
         attribute.fg = Color::ansi256(255);
         return attribute;
     }()},
    {"256 colours with colons", "\x1b[48:5:17m", background(Color::ansi256(17))},
    {"true colour with semicolons", "\x1b[38;2;10;20;30m", foreground(Color::trueColor(10, 20, 30))},
    {"true colour with colons", "\x1b[38:2:10:20:30m", foreground(Color::trueColor(10, 20, 30))},
    {"true colour with a colour space", "\x1b[38:2:0:10:20:30m", foreground(Color::trueColor(10, 20, 30))},
    {"true colour with an empty colour space", "\x1b[48:2::10:20:30m",
     background(Color::trueColor(10, 20, 30))},
    {"channels past 255 are 255", "\x1b[38;2;999;20;30m", foreground(Color::trueColor(255, 20, 30))},
    {"true colour background with semicolons", "\x1b[48;2;1;2;3m", background(Color::trueColor(1, 2, 3))},
    {"a palette colour and two more parameters", "\x1b[38;5;100;1;3m",
     [] {
         // A palette colour takes exactly one value, leaving 1 and 3 as bold and italic.
         Attribute attribute = with({CharacterStyle::bold, CharacterStyle::italic});
         attribute.fg = Color::ansi256(100);
         return attribute;
     }()},
    {"true colour with one value is dropped, the value with it", "\x1b[38;2;5m", plain},
    {"colours in a row", "\x1b[38;5;1;48;2;1;2;3;1m",
     [] {
         // 38;5;1 takes one value and 48;2;1;2;3 takes three, so the trailing 1 is bold.
         Attribute attribute = with(CharacterStyle::bold);
         attribute.fg = Color::ansi256(1);
         attribute.bg = Color::trueColor(1, 2, 3);
         return attribute;
     }()},
    {"an incomplete true colour is dropped with its values", "\x1b[31m\x1b[38;2;10;20m",
     foreground(Color::ansi256(1))},
    {"an incomplete true colour's values are no attributes", "\x1b[38;2;1;2m", plain},
    {"an incomplete colour after an attribute", "\x1b[48;5;3m\x1b[1;48;2;7;22m",
     [] {
         // The earlier background index 3 survives because the incomplete 48;2;7;22 is dropped,
         // while the 1 before it still applies bold.
         Attribute attribute = with(CharacterStyle::bold);
         attribute.bg = Color::ansi256(3);
         return attribute;
     }()},
    {"an incomplete underline colour", "\x1b[58;2;1;2m", plain},
    {"a short colon true colour is ignored whole", "\x1b[38:2:10:20;1m", with(CharacterStyle::bold)},
    {"an unknown colon colour mode is skipped whole", "\x1b[38:3:1:2:3;1m", with(CharacterStyle::bold)},
    {"an unknown semicolon colour mode skips only itself", "\x1b[38;3;1m", with(CharacterStyle::bold)},
    {"an unknown semicolon colour mode skips its sub-parameters", "\x1b[38;3:1;3m",
     with(CharacterStyle::italic)},
    {"sub-parameters of a semicolon colour's last value are dropped", "\x1b[38;5;1:7;3m",
     [] {
         // The :7 hanging on the palette index is dropped, and the 3 after it is italic.
         Attribute attribute = with(CharacterStyle::italic);
         attribute.fg = Color::ansi256(1);
         return attribute;
     }()},
    {"38 at the end", "\x1b[38m", plain},
    {"38;5 at the end", "\x1b[38;5m", plain},
    {"underline colour", "\x1b[58;5;1m", underlineColor(Color::ansi256(1))},
    {"underline colour true", "\x1b[58:2::1:2:3m", underlineColor(Color::trueColor(1, 2, 3))},
    {"59 removes the underline colour", "\x1b[58;5;1;59m", plain},

    // A colon group belongs to the parameter before it; what that parameter does not take is dropped.
    {"a sub-parameter of a style is dropped", "\x1b[1:3m", with(CharacterStyle::bold)},
    {"a sub-parameter that would clear the style is dropped", "\x1b[1:22m", with(CharacterStyle::bold)},
    {"a sub-parameter that would add a style is dropped", "\x1b[7:1m", with(CharacterStyle::inverse)},
    {"a sub-parameter of a colour is dropped", "\x1b[31:1;4m",
     [] {
         // 31:1 sets only the foreground; its :1 does not add bold, and the 4 after it still
         // underlines.
         Attribute attribute = with(underline, UnderlineStyle::single);
         attribute.fg = Color::ansi256(1);
         return attribute;
     }()},
    {"a sub-parameter of a reset is dropped", "\x1b[3m\x1b[0:1m", plain},
    {"an underline style takes one sub-parameter", "\x1b[4:3:31m", with(underline, UnderlineStyle::curly)},
    {"an underline style's long group", "\x1b[4:1:2:3:4:5:7:30:31:37:38:5:1:90:100m",
     with(underline, UnderlineStyle::single)},
    {"parameters after an underline style's group", "\x1b[4:2:9;31m",
     [] {
         // 4:2 is a double underline, its :9 is dropped, and 31 still sets the foreground.
         Attribute attribute = with(underline, UnderlineStyle::double_);
         attribute.fg = Color::ansi256(1);
         return attribute;
     }()},
    {"an unknown parameter's group is reported once and dropped", "\x1b[6:1:4m", plain,
     "Unknown SGR attribute: 6 [6, 1, 4]\n"},
    {"simple parameters before an extended colour", "\x1b[7m\x1b[27;1;38;5;2m",
     [] {
         // 27 clears the inverse set by the first sequence before bold and palette index 2 apply.
         Attribute attribute = with(CharacterStyle::bold);
         attribute.fg = Color::ansi256(2);
         return attribute;
     }()},
    {"simple parameters before an underline style", "\x1b[3m\x1b[23;32;4:3m",
     [] {
         // 23 clears the earlier italic; 32 gives palette index 2 and 4:3 a curly underline.
         Attribute attribute = with(underline, UnderlineStyle::curly);
         attribute.fg = Color::ansi256(2);
         return attribute;
     }()},
    {"simple parameters around an unknown one", "\x1b[1m\x1b[0;31;6;44m",
     [] {
         // 0 clears the earlier bold first; the unknown 6 is skipped, 44 still sets the
         // background, and the report quotes the whole list.
         Attribute attribute = foreground(Color::ansi256(1));
         attribute.bg = Color::ansi256(4);
         return attribute;
     }(),
     "Unknown SGR attribute: 6 [0, 31, 6, 44]\n"},

    {"intermediates make it another function", "\x1b[>4;2m", plain},
    {"an unknown parameter is reported and skipped", "\x1b[6;1m", with(CharacterStyle::bold),
     "Unknown SGR attribute: 6 [6, 1]\n"},
};

class Sgr : public ::testing::TestWithParam<SgrCase> {};

} // namespace

TEST_P(Sgr, SetsTheAttributeOfNewText)
{
    const SgrCase &c = GetParam();
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    ::testing::internal::CaptureStdout();
    // Unknown-parameter reports go to stdout, so output is captured around the feed and flushed
    // before it is read.
    terminal.feedString(c.sequence);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.name;
    EXPECT_EQ(terminal.curAttr(), c.expected) << c.name;

    // No table sequence moves the cursor, so x lands at column 0, row 0, and must carry the same
    // attribute.
    terminal.feedString("x");
    EXPECT_EQ(terminal.cellAt(0, 0)->attribute, c.expected) << c.name;
}

// Runs SetsTheAttributeOfNewText once for each table row.
INSTANTIATE_TEST_SUITE_P(Table, Sgr, ::testing::ValuesIn(sgrCases));

TEST(TerminalSgr, PlainParametersTogetherActAsTheyDoOneByOne)
{
    // Lists of plain parameters take a path of their own; each list must leave what its parameters
    // leave sent one sequence each, from a start with something set, and so must lists where an
    // underline or an unknown parameter sends the whole list the general way.
    const std::vector<std::vector<int>> lists = {
        {1, 34},      {40, 33, 1},        {0, 1, 31}, {22, 27, 39, 49}, {30, 42, 0, 97, 107, 9},
        {21, 24, 59}, {1, 2, 3, 5, 7},    {1, 4, 32}, {0, 31, 6, 44},   {7, 0},
        {107, 108},   {5, 25, 8, 28, 23},
    };
    for (const std::vector<int> &list : lists) {
        // The start sets a curly underline, foreground 35, background 46, underline colour 9 and
        // inverse, so clearing values such as 24, 27, 39, 49 and 59 have something to clear.
        const std::string start = "\x1b[4:3;35;46;58;5;9;7m";
        Terminal together(nullptr, optionsOfSize(10, 5));
        Terminal oneByOne(nullptr, optionsOfSize(10, 5));
        together.feedString(start);
        oneByOne.feedString(start);
        // The list {1, 34} becomes ESC [ 1;34 m, with the label "1 34 " naming it in failures.
        std::string joined = "\x1b[";
        std::string label;
        for (size_t i = 0; i < list.size(); ++i) {
            joined += (i == 0 ? "" : ";") + std::to_string(list[i]);
            label += std::to_string(list[i]) + " ";
        }
        ::testing::internal::CaptureStdout();
        together.feedString(joined + "m");
        for (const int parameter : list) {
            oneByOne.feedString("\x1b[" + std::to_string(parameter) + "m");
        }
        // Reports from unknown values are captured and discarded here, so only the attributes are
        // compared.
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(together.curAttr(), oneByOne.curAttr()) << label;
    }
}

TEST(TerminalSgr, EveryParameterActsAlikeAloneAndInTheGeneralWalk)
{
    // A parameter alone takes the short way when it is simple; followed by an underline colour, the
    // whole list goes the general way, which must leave what the short way leaves followed by the same
    // colour. From a start with nothing set and from one with everything set, every value that can
    // stand alone before 58, known or not.
    const std::string starts[] = {"", "\x1b[1;2;3;4:3;5;7;8;9;38;2;1;2;3;48;5;200;58;5;9m"};
    std::vector<int64_t> values;
    // 38, 48 and 58 start extended colours that read the parameters after them as arguments, so
    // they cannot stand alone and are left out.
    for (int64_t value = 0; value <= 110; ++value) {
        if (value != 38 && value != 48 && value != 58) {
            values.push_back(value);
        }
    }
    // Values past the 0 to 110 sweep, up to one above 2^32, check that large numbers act alike on
    // both paths.
    values.insert(values.end(), {255, 256, 65536, 4294967297});
    for (const std::string &start : starts) {
        for (const int64_t value : values) {
            Terminal general(nullptr, optionsOfSize(10, 5));
            Terminal alone(nullptr, optionsOfSize(10, 5));
            general.feedString(start);
            alone.feedString(start);
            ::testing::internal::CaptureStdout();
            // general sends the value and the underline colour in one list, while alone sends them
            // as two sequences.
            general.feedString("\x1b[" + std::to_string(value) + ";58;5;12m");
            alone.feedString("\x1b[" + std::to_string(value) + "m\x1b[58;5;12m");
            std::fflush(stdout);
            ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(general.curAttr(), alone.curAttr())
                << value << (start.empty() ? "" : " after everything");
        }
    }
}

TEST(TerminalSgr, AResetWrittenAnyWayActsAsInTheGeneralWalk)
{
    // A lone reset takes a way of its own, however it is written; followed by an underline colour it
    // goes the general way.
    const std::string start = "\x1b[1;2;3;4:3;5;7;8;9;38;2;1;2;3;48;5;200;58;5;9m";
    // The empty string gives ESC [ ;58;5;12 m, whose empty first parameter must act as the lone
    // ESC [ m does, and 00 must act as 0.
    for (const std::string reset : {"", "0", "00"}) {
        Terminal general(nullptr, optionsOfSize(10, 5));
        Terminal alone(nullptr, optionsOfSize(10, 5));
        general.feedString(start + "\x1b[" + reset + ";58;5;12m");
        alone.feedString(start + "\x1b[" + reset + "m\x1b[58;5;12m");
        EXPECT_EQ(general.curAttr(), alone.curAttr()) << "reset '" << reset << "'";
    }
}

TEST(TerminalSgr, ALongListOfUnknownParametersPrintsABoundedReport)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    std::string sequence = "\x1b[";
    // A thousand unknown 6 parameters and then 1: the report stops at exactly eight lines, and the
    // trailing bold is still applied.
    for (int i = 0; i < 1000; ++i) {
        sequence += "6;";
    }
    sequence += "1m";
    ::testing::internal::CaptureStdout();
    terminal.feedString(sequence);
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 8);
    EXPECT_TRUE(terminal.curAttr().style.contains(CharacterStyle::bold));
}

TEST(TerminalSgr, AHostRepeatingUnknownParametersPrintsAtABoundedRate)
{
    Terminal terminal(nullptr, optionsOfSize(10, 5));
    std::string stream;
    // Ten thousand separate sequences, each with one unknown parameter, so each one is a chance to
    // print a report.
    for (int i = 0; i < 10000; ++i) {
        stream += "\x1b[6m";
    }
    // Time is measured with the limiter's own clock around the feed, so the upper bound grows with
    // however long the feed took.
    const auto start = DiagnosticLimiter::Clock::now();
    ::testing::internal::CaptureStdout();
    terminal.feedString(stream);
    std::fflush(stdout);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::chrono::duration<double> elapsed = DiagnosticLimiter::Clock::now() - start;
    const auto lines = static_cast<double>(std::count(printed.begin(), printed.end(), '\n'));
    // At least the burst is printed, and at most the burst plus perSecond lines for each elapsed
    // second, plus one line of slack.
    EXPECT_GE(lines, DiagnosticLimiter::burst);
    EXPECT_LE(lines, DiagnosticLimiter::burst + DiagnosticLimiter::perSecond * elapsed.count() + 1);
}
