/*
 * Tests the CSI u keyboard-flag requests: push with '>', pop with '<', set with '=' and query with
 * '?'. Each screen has its own flags and saved stack, the stack has a depth limit, and a full
 * reset clears both screens. stackValues flattens a saved stack to raw numbers for comparison.
 */
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalInternals.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::TerminalWithHost;

// Returns the entries in stored order; the push test shows that the oldest surviving entry comes
// first.
std::vector<int64_t> stackValues(const Terminal::KeyboardModeState &state)
{
    std::vector<int64_t> values;
    for (KittyKeyboardFlags each : state.stack) {
        values.push_back(each.rawValue);
    }
    return values;
}

TEST(TerminalKeyboardModes, EachScreenKeepsItsOwnFlags)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // The push sets the normal screen's flags to 1 and saves the previous 0 on its stack.
    t.feedString("\x1b[>1u");
    EXPECT_EQ(t.currentKeyboardFlags(), KittyKeyboardFlags::disambiguateEscapeCodes);
    // The alternate screen starts with empty flags of its own, and the push of 8 there leaves the
    // normal screen's state alone.
    t.feedString("\x1b[?1049h");
    EXPECT_TRUE(t.currentKeyboardFlags().isEmpty());
    t.feedString("\x1b[>8u");
    EXPECT_EQ(t.keyboardModeAlt().flags.rawValue, 8);
    t.feedString("\x1b[?1049l");
    EXPECT_EQ(t.currentKeyboardFlags().rawValue, 1);
    EXPECT_EQ(stackValues(t.keyboardModeNormal()), std::vector<int64_t>{0});
}

TEST(TerminalKeyboardModes, PushesKeepTheNewestSixteenEntries)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Each push saves the current flags, so 17 pushes save 0 through 16. The depth limit of 16
    // then drops only the oldest entry, 0.
    for (int i = 1; i <= 17; ++i) {
        t.feedString("\x1b[>" + std::to_string(i) + "u");
    }
    const std::vector<int64_t> stack = stackValues(t.keyboardModeNormal());
    ASSERT_EQ(stack.size(), Terminal::maximumKeyboardModeStackDepth);
    // The first push saved 0; it is gone, and so is nothing else.
    EXPECT_EQ(stack.front(), 1);
    EXPECT_EQ(stack.back(), 16);
    EXPECT_EQ(t.currentKeyboardFlags().rawValue, 17);
}

TEST(TerminalKeyboardModes, PopRestoresOrEmptiesTheStack)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // The pushes save 0, 1 and 2. Popping 2 entries restores 1 and leaves {0}.
    t.feedString("\x1b[>1u\x1b[>2u\x1b[>3u\x1b[<2u");
    EXPECT_EQ(t.currentKeyboardFlags().rawValue, 1);
    EXPECT_EQ(stackValues(t.keyboardModeNormal()), std::vector<int64_t>{0});
    t.feedString("\x1b[<u");
    EXPECT_EQ(t.currentKeyboardFlags().rawValue, 0);
    EXPECT_TRUE(t.keyboardModeNormal().stack.empty());

    // After 1 and 2 are pushed only two entries are saved, so popping 5 empties the stack and
    // resets the flags to 0 instead of failing.
    t.feedString("\x1b[>1u\x1b[>2u\x1b[<5u");
    EXPECT_TRUE(t.keyboardModeNormal().stack.empty());
    EXPECT_EQ(t.currentKeyboardFlags().rawValue, 0);
}

TEST(TerminalKeyboardModes, SetReplacesAddsOrRemovesBits)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // The second number selects the operation: 1 or none replaces, 2 ORs in (2|5 = 7), 3 clears
    // bits (7 & ~4 = 3), and 9 changes nothing. Only five bits are kept, so 255 becomes 31 whether
    // it is set or pushed.
    const std::pair<const char *, int64_t> steps[] = {
        {"\x1b[=2u", 2},      {"\x1b[=5;2u", 7}, {"\x1b[=4;3u", 3},  {"\x1b[=31;9u", 3},
        {"\x1b[=255;1u", 31}, {"\x1b[=u", 0},    {"\x1b[>255u", 31},
    };
    for (const auto &[request, flags] : steps) {
        t.feedString(request);
        EXPECT_EQ(t.currentKeyboardFlags().rawValue, flags) << request;
    }
}

TEST(TerminalKeyboardModes, QueryAnswersTheCurrentFlags)
{
    TerminalWithHost host;
    host.terminal.feedString("\x1b[=3u");
    EXPECT_EQ(host.reply("\x1b[?u"), "\x1b[?3u");
    host.terminal.feedString("\x1b G"); // S8C1T
    // After S8C1T the reply starts with the single-byte CSI 0x9b in place of ESC [.
    EXPECT_EQ(host.reply("\x1b[?u"), "\x9b?3u");
}

TEST(TerminalKeyboardModes, OtherCsiUAreDeclined)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // The handler declines parameters with no intermediate, a '$', or a doubled '>'. The stream
    // check below confirms that such requests send no reply and change no flags.
    EXPECT_FALSE(TerminalInternals::kittyKeyboardCsiU(t, std::vector<int64_t>{0}, {}));
    const uint8_t dollar[] = {'$'};
    const uint8_t two[] = {'>', '>'};
    EXPECT_FALSE(TerminalInternals::kittyKeyboardCsiU(t, std::vector<int64_t>{0}, dollar));
    EXPECT_FALSE(TerminalInternals::kittyKeyboardCsiU(t, std::vector<int64_t>{1}, two));
    EXPECT_EQ(host.reply("\x1b[$u\x1b['u"), "");
    EXPECT_TRUE(t.currentKeyboardFlags().isEmpty());
}

TEST(TerminalKeyboardModes, ResetClearsBothScreens)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // ESC c is fed after flags were pushed on both screens, and both states must come back equal
    // to a default-constructed one.
    t.feedString("\x1b[>1u\x1b[?1049h\x1b[>2u\x1b[?1049l\x1b"
                 "c");
    EXPECT_EQ(t.keyboardModeNormal(), Terminal::KeyboardModeState{});
    EXPECT_EQ(t.keyboardModeAlt(), Terminal::KeyboardModeState{});
}

} // namespace
} // namespace kestrix
