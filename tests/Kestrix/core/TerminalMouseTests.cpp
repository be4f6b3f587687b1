/*
 * Tests how the terminal turns mouse buttons, modifier flags and positions into the bytes it sends
 * to the host. Each test feeds mode-setting escape sequences into the Terminal held by
 * TerminalWithHost. It then calls the button or motion entry points and compares what the
 * reporting delegate collected in its sent buffer.
 */
#include "Kestrix/core/Terminal.h"
#include "ReportingDelegate.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::TerminalWithHost;

std::string press(TerminalWithHost &host, int64_t flags, int64_t x, int64_t y)
{
    // Clearing first means the result holds only this one report.
    host.delegate.sent.clear();
    host.terminal.sendMouseButton(flags, x, y);
    return host.delegate.sent;
}

TEST(TerminalMouse, ButtonCodesAndModifiers)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    // Buttons 4 and 5 map to 64 and 65, and button 3 or a number outside 1 to 5 gives 0.
    const std::pair<int64_t, int64_t> buttons[] = {{1, 1}, {2, 2}, {3, 0}, {4, 64}, {5, 65}, {6, 0}, {0, 0}};
    for (const auto &[button, code] : buttons) {
        EXPECT_EQ(t.mouseButtonFlags(button, false, false, false, false), code) << button;
    }
    EXPECT_EQ(t.mouseButtonFlags(4, true, false, false, false), 3);

    // With only X10 mode (?9) set, the modifier flags add nothing.
    t.feedString("\x1b[?9h");
    EXPECT_EQ(t.mouseButtonFlags(1, false, true, true, true), 1);
    for (const char *mode : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h"}) {
        t.feedString(mode);
        // Under the 1000, 1002 and 1003 tracking modes, the three modifier flags add 4, 8 and 16.
        EXPECT_EQ(t.mouseButtonFlags(1, false, true, true, true), 1 + 4 + 8 + 16) << mode;
        EXPECT_EQ(t.mouseButtonFlags(1, true, true, false, false), 3 + 4) << mode;
    }
}

TEST(TerminalMouse, SgrReportsTellAReleaseByTheFinalByte)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    t.feedString("\x1b[?1000h\x1b[?1006h");
    // SGR positions are 1-based, so 0, 0 is sent as 1;1.
    EXPECT_EQ(press(host, t.mouseButtonFlags(3, false, false, false, false), 0, 0), "\x1b[<0;1;1M");
    EXPECT_EQ(press(host, t.mouseButtonFlags(3, true, false, false, false), 0, 0), "\x1b[<0;1;1m");
    EXPECT_EQ(press(host, t.mouseButtonFlags(3, false, true, false, false), 0, 0), "\x1b[<4;1;1M");
    // A release keeps its modifier bits; a drag with button 3 held is not a release.
    EXPECT_EQ(press(host, t.mouseButtonFlags(3, true, false, false, true), 4, 2), "\x1b[<16;5;3m");
    host.delegate.sent.clear();
    t.sendMouseMotion(3, 1, 1, 1, 1);
    EXPECT_EQ(host.delegate.sent, "\x1b[<35;2;2M");
}

TEST(TerminalMouse, EveryEncodingInSevenAndEightBitForms)
{
    struct Case {
        const char *encoding;
        const char *sevenBit;
        const char *eightBit;
    };
    // A press of button 1 at column 4, row 2, pixel 40, 35.
    const Case cases[] = {
        {"", "\x1b[M!%#", "\x9bM!%#"},
        {"\x1b[?1005h", "\x1b[M!%#", "\x9bM!%#"},
        {"\x1b[?1006h", "\x1b[<1;5;3M", "\x9b<1;5;3M"},
        {"\x1b[?1015h", "\x1b[33;5;3M",
         "\x9b"
         "33;5;3M"},
        {"\x1b[?1016h", "\x1b[<1;40;35M", "\x9b<1;40;35M"},
    };
    // A fresh terminal per case keeps modes from carrying over. The second send follows S8C1T,
    // which replaces ESC [ with the single byte 0x9b.
    for (const Case &each : cases) {
        TerminalWithHost host;
        host.terminal.feedString(each.encoding);
        // In the default and 1005 forms each value is offset by 32, and positions are 1-based:
        // button 1 gives '!', column 4 gives '%' and row 2 gives '#'. 1016 sends the pixel
        // position 40, 35 instead.
        host.terminal.encodeAndSendMouse(1, 4, 2, 40, 35);
        EXPECT_EQ(host.delegate.sent, each.sevenBit);
        host.delegate.sent.clear();
        host.terminal.feedString("\x1b G");
        host.terminal.encodeAndSendMouse(1, 4, 2, 40, 35);
        EXPECT_EQ(host.delegate.sent, each.eightBit);
    }
}

TEST(TerminalMouse, ReleasesInTheOlderEncodingsReportCodeThree)
{
    TerminalWithHost host;
    Terminal &t = host.terminal;
    t.feedString("\x1b[?1015h");
    EXPECT_EQ(press(host, 3, 0, 0), "\x1b[35;1;1M");
    t.feedString("\x1b[?1015l");
    EXPECT_EQ(press(host, 3, 0, 0), "\x1b[M#!!");
    t.feedString("\x1b[?1016h");
    // Under 1016 the release code 3 is dropped, which leaves the modifier bit 8, and the final m
    // marks the release.
    EXPECT_EQ(press(host, 3 + 8, 7, 9), "\x1b[<8;7;9m");
}

TEST(TerminalMouse, X10PositionsStopAtTheLastByte)
{
    TerminalWithHost host;
    // Each X10 position byte is the value plus 33, capped at 255. Column 300 would need 333, so it
    // gives 0xff, and row 221 gives 254, which is 0xfe.
    EXPECT_EQ(press(host, 0, 300, 221), std::string("\x1b[M ") + "\xff\xfe");
}

TEST(TerminalMouse, Utf8PositionsUseOneOrTwoBytesUpToTheirLimit)
{
    // Column 94 plus 33 is 127, the last one-byte value, and 95 gives 128, which takes two UTF-8
    // bytes. From 2015 up, columns stay at 0xdf 0xbf.
    const std::pair<int64_t, std::string> columns[] = {
        {94, "\x7f"},       {95, "\xc2\x80"},   {2013, "\xdf\xbe"}, {2014, std::string(1, '\0')},
        {2015, "\xdf\xbf"}, {5000, "\xdf\xbf"},
    };
    for (const auto &[column, bytes] : columns) {
        TerminalWithHost host;
        host.terminal.feedString("\x1b[?1005h");
        EXPECT_EQ(press(host, 0, column, 0), "\x1b[M " + bytes + "!") << column;
    }
}

} // namespace
} // namespace kestrix
