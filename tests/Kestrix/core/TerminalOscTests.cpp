/*
 * Tests the terminal's handling of OSC commands fed through feedString: the host directory and
 * document (7 and 6), progress reports carried under code 9, clipboard reads and writes (52) and
 * notifications (777). Each fixture test wires a Terminal to an OscDelegate that records notices,
 * replies, copied text and notifications, then checks that record after feeding. The progress
 * table calls the static parser directly, with no terminal. Payloads are wrapped by oscBel or
 * oscSt, and both wrappers appear so that each framing is covered.
 */
#include "OscTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::oscBel;
using testing::OscDelegate;
using testing::oscSt;

// delegate is declared before terminal, so it is built first and destroyed last, and the address
// the terminal keeps stays valid.
class OscTest : public ::testing::Test {
protected:
    OscDelegate delegate;
    Terminal terminal{&delegate, testing::xtermPaletteOptions()};
};

TEST_F(OscTest, DirectoryAndDocumentAreStoredUnparsed)
{
    // The path bytes are valid UTF-8 and come back exactly as sent, with no URL parsing or
    // decoding.
    terminal.feedString(oscBel("7;file://host/home/r\xc3\xa9my"));
    terminal.feedString(oscSt("6;file://host/tmp/a.txt"));
    EXPECT_EQ(terminal.hostCurrentDirectory(), "file://host/home/r\xc3\xa9my");
    EXPECT_EQ(terminal.hostCurrentDocument(), "file://host/tmp/a.txt");
    EXPECT_EQ(delegate.directoryNotices, 1);
    EXPECT_EQ(delegate.documentNotices, 1);
}

TEST_F(OscTest, DirectoryIsIgnoredWhenHostQueriesAreRefusedOrTheTextIsNotUtf8)
{
    // One message is refused by the delegate and the other is rejected for bytes that are not
    // UTF-8, so neither is stored or counted.
    delegate.allowsHostQueries = false;
    terminal.feedString(oscBel("7;file:///etc"));
    delegate.allowsHostQueries = true;
    terminal.feedString(oscBel("7;file:///\xff\xfe"));
    EXPECT_EQ(terminal.hostCurrentDirectory(), std::nullopt);
    EXPECT_EQ(delegate.directoryNotices, 0);

    // With no delegate to allow host queries, the directory is never stored.
    Terminal alone(nullptr, TerminalOptions{});
    alone.feedString(oscBel("7;file:///etc"));
    EXPECT_EQ(alone.hostCurrentDirectory(), std::nullopt);
}

TEST(OscProgress, ReportTable)
{
    using State = ProgressReportState;
    struct Case {
        std::string data;
        std::optional<ProgressReport> expected;
    };
    // Values are clamped to 0..100 ("250" gives 100, "-5" and huge negatives give 0), a leading
    // '+' is accepted and anything after a further ';' is ignored. A missing value means 0 for set
    // and stays absent for pause, and remove drops any value. States 5 and 7, a leading zero,
    // non-digits and non-ASCII values yield nothing.
    const std::vector<Case> cases = {
        {"4;0", ProgressReport{State::remove, std::nullopt}},
        {"4;0;50", ProgressReport{State::remove, std::nullopt}},
        {"4;1", ProgressReport{State::set, 0}},
        {"4;1;", ProgressReport{State::set, 0}},
        {"4;1;42", ProgressReport{State::set, 42}},
        {"4;1;+42;junk", ProgressReport{State::set, 42}},
        {"4;2;250", ProgressReport{State::error, 100}},
        {"4;2;-5", ProgressReport{State::error, 0}},
        {"4;3", ProgressReport{State::indeterminate, std::nullopt}},
        {"4;4;7", ProgressReport{State::pause, 7}},
        {"4;4", ProgressReport{State::pause, std::nullopt}},
        {"4;5", std::nullopt},
        {"4;7", std::nullopt},
        {"4;1;x", std::nullopt},
        {"4;1;99999999999999999999", ProgressReport{State::set, 100}},
        {"4;1;-99999999999999999999", ProgressReport{State::set, 0}},
        {"4;01", std::nullopt},
        {"4;", std::nullopt},
        {"4", std::nullopt},
        {"5;1", std::nullopt},
        {"", std::nullopt},
        {"4;1;\xc3\xa9", std::nullopt},
    };
    for (const Case &c : cases) {
        // parseProgressReport takes a span of unsigned bytes, so the string's chars are
        // reinterpreted rather than copied.
        const auto bytes = reinterpret_cast<const uint8_t *>(c.data.data());
        EXPECT_EQ(Terminal::parseProgressReport({bytes, c.data.size()}), c.expected) << c.data;
    }
}

TEST_F(OscTest, ProgressReachesTheDelegateAndOtherFormsTheFallback)
{
    int64_t fallbackCode = -1;
    // The fallback fires only when OSC 9 does not parse as a progress form; "4;7" has an unknown
    // state, so code 9 falls through.
    terminal.parser().oscHandlerFallback = [&fallbackCode](int64_t code, ByteSpan) { fallbackCode = code; };
    terminal.feedString(oscBel("9;4;3"));
    ASSERT_EQ(delegate.progressReports.size(), 1u);
    EXPECT_EQ(delegate.progressReports[0],
              (ProgressReport{ProgressReportState::indeterminate, std::nullopt}));
    EXPECT_EQ(fallbackCode, -1);
    terminal.feedString(oscBel("9;4;7"));
    EXPECT_EQ(delegate.progressReports.size(), 1u);
    EXPECT_EQ(fallbackCode, 9);
}

TEST_F(OscTest, UnknownProgressFormLogsTheFallbackLine)
{
    // Logging is silenced by default; enabling it lets the fallback's info line reach captured
    // stdout.
    terminal.setSilentLog(false);
    ::testing::internal::CaptureStdout();
    terminal.feedString(oscBel("9;4;1;x"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Info: Kestrix: Unknown OSC code: 9\n");
}

TEST_F(OscTest, ClipboardQueryAnswersInBase64WithSelectionCWhenNoneIsGiven)
{
    // The trailing zero byte checks that the data is base64-encoded as binary, not cut at the NUL.
    // An empty selection is answered as 'c'.
    delegate.clipboard = std::vector<uint8_t>{'h', 'i', '!', 0x00};
    terminal.feedString(oscBel("52;;?"));
    terminal.feedString(oscBel("52;p;?"));
    EXPECT_EQ(delegate.replies,
              (std::vector<std::string>{"\x1b]52;c;aGkhAA==\x1b\\", "\x1b]52;p;aGkhAA==\x1b\\"}));

    // After this control, replies use the single-byte C1 forms 0x9d and 0x9c in place of ESC ] and
    // ESC \.
    terminal.feedString("\x1b G"); // S8C1T
    terminal.feedString(oscBel("52;c;?"));
    EXPECT_EQ(delegate.replies.back(), "\x9d"
                                       "52;c;aGkhAA==\x9c");
}

TEST_F(OscTest, ClipboardQueryWithoutClipboardDataSendsNothing)
{
    terminal.feedString(oscBel("52;c;?"));
    EXPECT_TRUE(delegate.replies.empty());
}

TEST_F(OscTest, ClipboardSetDecodesStrictBase64)
{
    terminal.feedString(oscBel("52;c;aGVsbG8="));
    terminal.feedString(oscBel("52;;d29ybGQ="));
    terminal.feedString(oscBel("52;c;"));
    // Missing padding, a space, a foreign character, a misplaced '=' and a missing data field are
    // each rejected, so they copy nothing.
    for (const char *invalid :
         {"52;c;aGVsbG8", "52;c;aGV sbG8=", "52;c;aGVs*G8=", "52;c;a=Vs", "52;c", "52"}) {
        terminal.feedString(oscBel(invalid));
    }
    EXPECT_EQ(delegate.copied, (std::vector<std::string>{"hello", "world", ""}));
}

TEST_F(OscTest, NotificationBodyKeepsItsSemicolons)
{
    // Only the first ';' after the title splits it from the body. A title with no separator,
    // another subcommand, or a title that is not UTF-8 records nothing.
    terminal.feedString(oscBel("777;notify;Build;done; 3 warnings;0 errors"));
    terminal.feedString(oscBel("777;notify;Title only"));
    terminal.feedString(oscBel("777;notify;T;"));
    terminal.feedString(oscBel("777;other;T;B"));
    terminal.feedString(oscBel("777;notify;\xff;B"));
    EXPECT_EQ(delegate.notifications, (std::vector<std::pair<std::string, std::string>>{
                                          {"Build", "done; 3 warnings;0 errors"}, {"T", ""}}));
}

} // namespace
} // namespace kestrix
