/*
 * Tests the terminal's answers to status string requests (DCS $ q) and the environment it builds
 * for a child process. The StatusStringTest fixture wraps each request in the DCS frame, feeds it
 * to a terminal wired to an OscDelegate, and takes the one reply that delegate recorded. Tests
 * first set modes with ordinary escape sequences and then compare the replies. Unknown requests
 * are checked for their invalid reply and for the log line written to standard output.
 * ScopedEnvironment changes process environment variables for one test and restores them when it
 * is destroyed.
 */
#include "OscTestSupport.h"
#include "TerminalTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::OscDelegate;

// Puts the request between DCS $ q and ST; an empty request gives a bare DCS $ q followed by ST.
std::string decrqss(const std::string &request)
{
    return "\x1bP$q" + request + "\x1b\\";
}

class StatusStringTest : public ::testing::Test {
protected:
    OscDelegate delegate;
    Terminal terminal{&delegate, testing::xtermPaletteOptions(80, 24)};

    std::string answer(const std::string &request)
    {
        // Clearing first keeps replies from earlier sequences out of the count.
        delegate.replies.clear();
        terminal.feedString(decrqss(request));
        // Anything but exactly one reply becomes a marker such as "<0 replies>", so a missing or
        // doubled reply fails with a readable value.
        return delegate.replies.size() == 1 ? delegate.replies[0]
                                            : "<" + std::to_string(delegate.replies.size()) + " replies>";
    }
};

TEST_F(StatusStringTest, ReportsTheCurrentSettings)
{
    // Bold red, and margins set and then left with margin mode off.
    terminal.feedString("\x1b[1;31m\x1b[?69h\x1b[5;60s\x1b[?69l");
    // Each reply is DCS 1 $ r, the parameters and final, then ST; the s case still reports 5;60
    // after margin mode is turned off, so the margins set while it was on are kept.
    const std::pair<std::string, std::string> cases[] = {
        {"m", "\x1bP1$r0;1;31m\x1b\\"}, {"r", "\x1bP1$r1;24r\x1b\\"},     {"s", "\x1bP1$r5;60s\x1b\\"},
        {"\"q", "\x1bP1$r\"q\x1b\\"},   {"\"p", "\x1bP1$r65;1\"p\x1b\\"},
    };
    for (const auto &[request, expected] : cases) {
        EXPECT_EQ(answer(request), expected) << request;
    }
    // Setting a scroll region changes the next r report from the full screen to 3;20.
    terminal.feedString("\x1b[3;20r");
    EXPECT_EQ(answer("r"), "\x1bP1$r3;20r\x1b\\");
}

TEST_F(StatusStringTest, CursorStyleReportIsTheRealStyle)
{
    const std::pair<CursorStyle, std::string> cases[] = {
        {CursorStyle::blinkBlock, "1"},     {CursorStyle::steadyBlock, "2"},
        {CursorStyle::blinkUnderline, "3"}, {CursorStyle::steadyUnderline, "4"},
        {CursorStyle::blinkBar, "5"},       {CursorStyle::steadyBar, "6"},
    };
    for (const auto &[style, parameter] : cases) {
        terminal.feedString("\x1b[" + parameter + " q"); // DECSCUSR
        EXPECT_EQ(answer(" q"), "\x1bP1$r" + parameter + " q\x1b\\") << parameter;
    }
}

TEST_F(StatusStringTest, UnknownRequestsAnswerInvalidAndAreLogged)
{
    terminal.setSilentLog(false);
    ::testing::internal::CaptureStdout();
    // An invalid request answers DCS 0 $ r ST with no setting and writes one Info line.
    EXPECT_EQ(answer("x"), "\x1bP0$r\x1b\\");
    EXPECT_EQ(answer(""), "\x1bP0$r\x1b\\");
    EXPECT_EQ(answer("mm"), "\x1bP0$r\x1b\\");
    // Non-ASCII bytes are logged as decimal byte values, here 195 and 169, not as raw text.
    EXPECT_EQ(answer("\xc3\xa9"), "\x1bP0$r\x1b\\");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Info: Unknown DCS + x\nInfo: Unknown DCS + \nInfo: Unknown DCS + mm\n"
              "Info: Unknown DCS + [195, 169]\n");
}

TEST_F(StatusStringTest, OverlongRequestIsUnrecognisedAndNotKeptWhole)
{
    terminal.setSilentLog(false);
    ::testing::internal::CaptureStdout();
    // The request starts like a valid m request but carries 100000 semicolons; it still answers
    // invalid, and its log stays under 100 bytes.
    EXPECT_EQ(answer("m" + std::string(100000, ';')), "\x1bP0$r\x1b\\");
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(log.size(), 100u);
}

// Only DCS $ q, with or without parameters, is a status string request: a leader or another
// intermediate makes it another function, which answers nothing and prints nothing.
TEST_F(StatusStringTest, OnlyDollarQIsARequest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x1bP$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"\x1bP1$qm\x1b\\", "\x1bP1$r0m\x1b\\"},
        {"\x1bP!$qm\x1b\\", ""},
        {"\x1bP>$qm\x1b\\", ""},
        {"\x1bP?$qm\x1b\\", ""},
        {"\x1bP$$qm\x1b\\", ""},
        {"\x1bP $qm\x1b\\", ""},
        {"\x1bP$!qm\x1b\\", ""},
        {"\x1bP+qm\x1b\\", ""},
        {"\x1bP$pm\x1b\\", ""},
    };
    for (const auto &[request, expected] : cases) {
        delegate.replies.clear();
        terminal.feedString(request);
        std::string replies;
        for (const std::string &reply : delegate.replies) {
            replies += reply;
        }
        EXPECT_EQ(replies, expected) << ::testing::PrintToString(request);
        // Row 0 staying empty shows that no byte of a rejected request reaches the screen.
        EXPECT_EQ(testing::rowText(terminal, 0), "") << ::testing::PrintToString(request);
    }
}

TEST_F(StatusStringTest, EightBitControlsFrameTheReplyWithSingleBytes)
{
    terminal.feedString("\x1b G"); // S8C1T
    // After the switch the reply opens with the single byte 0x90 and closes with 0x9c.
    EXPECT_EQ(answer("m"), "\x90"
                           "1$r0m\x9c");
    EXPECT_EQ(answer("?"), "\x90"
                           "0$r\x9c");
}

// Sets or clears environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
public:
    // Every call appends the value from before the call, even for a name set earlier, so one name
    // can be saved more than once.
    void set(const char *name, const char *value)
    {
        if (const char *old = std::getenv(name)) {
            saved_.emplace_back(name, std::string(old));
        } else {
            saved_.emplace_back(name, std::nullopt);
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment()
    {
        // Restoring newest first applies a name's oldest saved value last: USER is set to null and
        // then to a value, so it is unset and then given back its value from before the test.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ChildEnvironment, TerminalTypeLocaleAndTheCopiedVariablesInOrder)
{
    ScopedEnvironment environment;
    environment.set("LOGNAME", "remy");
    environment.set("USER", nullptr);
    environment.set("DISPLAY", ":1");
    environment.set("LC_TYPE", nullptr);
    environment.set("LC_CTYPE", "fr_FR.UTF-8");
    environment.set("HOME", "/home/remy");
    environment.set("SECRET_TOKEN", "never passed on");

    // With no terminal type TERM is xterm-256color; unset variables such as USER and LC_TYPE are
    // left out, and SECRET_TOKEN is not copied.
    EXPECT_EQ(Terminal::childEnvironment(std::nullopt, false),
              (std::vector<std::string>{"TERM=xterm-256color", "LANG=en_US.UTF-8", "LOGNAME=remy",
                                        "DISPLAY=:1", "LC_CTYPE=fr_FR.UTF-8", "HOME=/home/remy"}));

    environment.set("USER", "remy");
    environment.set("LC_TYPE", "C");
    // A type and true put that type in TERM and add COLORTERM=truecolor.
    EXPECT_EQ(Terminal::childEnvironment("xterm-kestrix", true),
              (std::vector<std::string>{"TERM=xterm-kestrix", "COLORTERM=truecolor", "LANG=en_US.UTF-8",
                                        "LOGNAME=remy", "USER=remy", "DISPLAY=:1", "LC_TYPE=C",
                                        "LC_CTYPE=fr_FR.UTF-8", "HOME=/home/remy"}));
}

} // namespace
} // namespace kestrix
