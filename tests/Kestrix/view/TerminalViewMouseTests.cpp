// The pointer and the wheel through a real view: reports in the host's mouse modes, local
// selection by clicks and drags, auto-scroll while dragging past the edges, and wheel scrolling.

#include "Kestrix/view/PrimarySelection.h"
#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::ViewFixture;

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;

// Each test has its own ViewFixture. takeSent empties what the host recorded, so a check sees only
// what came after the previous takeSent.
class TerminalViewMouseTest : public ::testing::Test {
public:
    // The middle of a cell of the 8 x 15 grid; rows may lie outside the view.
    static QPointF cell(double col, double row) { return {col * 8 + 4, row * 15 + 7}; }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = none)
    {
        QMouseEvent event(type, at, f.view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(f.view, &event);
    }
    void press(QPointF at, Qt::KeyboardModifiers modifiers = none)
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
    }
    void release(QPointF at, Qt::KeyboardModifiers modifiers = none)
    {
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = none)
    {
        press(at, modifiers);
        release(at, modifiers);
    }
    void clickButton(Qt::MouseButton button, QPointF at, Qt::KeyboardModifiers modifiers = none)
    {
        send(QEvent::MouseButtonPress, at, button, button, modifiers);
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    }
    // Left button held with no press sent first: the active mode decides whether this selects or
    // is reported as a drag.
    void drag(QPointF to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    // Always at cell(3, 2), so wheel reports read column 4, row 3. pixelDelta carries precise
    // scrolling and angleDelta carries notches of 120.
    void wheel(QPoint pixelDelta, QPoint angleDelta = {})
    {
        const QPointF at = cell(3, 2);
        QWheelEvent event(at, f.view->mapToGlobal(at), pixelDelta, angleDelta, Qt::NoButton, none,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.view, &event);
    }
    std::string takeSent()
    {
        std::string text = f.host.sentText();
        f.host.sent.clear();
        return text;
    }
    int64_t yDisp() { return f.terminal().buffer()->yDisp(); }
    // Each line ends in CR LF, so enough calls push the earliest lines into the scrollback.
    void fillScrollback(int lines)
    {
        for (int i = 0; i < lines; ++i) {
            f.view->feedHostOutput(std::string_view("line\r\n"));
        }
    }

    ViewFixture f;
};

TEST_F(TerminalViewMouseTest, ReportsFollowTheHostsMouseMode)
{
    // In x10 each byte is its value plus 32, so "#", "#" and "$" read as code 3 at column 3, row
    // 4. urxvt writes the value plus 32 in decimal: 33 for a middle press and 35 for its release.
    struct Case {
        const char *name;
        const char *modes;
        void (*gesture)(TerminalViewMouseTest &);
        std::string expected;
    };
    // SGR reports are button;column;row with M for a press and m for a release, and cell(2, 3)
    // reads 3;4. Shift adds 4, Alt adds 8 and motion adds 32, so motion with no button is 35.
    // Wheel up and down are 64 and 65.
    const Case cases[] = {
        {"vt200 press and release", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.click(cell(2, 3)); }, "\x1b[<0;3;4M\x1b[<0;3;4m"},
        {"vt200 with Shift selects instead", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.click(cell(2, 3), shift); }, ""},
        {"Shift is reported when the host captures it", "\x1b[?1000h\x1b[?1006h\x1b[>1s",
         [](TerminalViewMouseTest &t) { t.click(cell(2, 3), shift); }, "\x1b[<4;3;4M\x1b[<4;3;4m"},
        {"x10 reports only the release", "\x1b[?9h", [](TerminalViewMouseTest &t) { t.click(cell(2, 3)); },
         "\x1b[M#\x23$"},
        {"vt200 does not report drags", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.drag(cell(5, 1)); }, ""},
        {"button tracking reports drags", "\x1b[?1002h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.drag(cell(5, 1)); }, "\x1b[<32;6;2M"},
        {"any-event mode reports motion without a button", "\x1b[?1003h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.send(QEvent::MouseMove, cell(1, 0), Qt::NoButton, Qt::NoButton); },
         "\x1b[<35;2;1M"},
        {"wheel reports buttons 64 and 65", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) {
             t.wheel({}, {0, 120});
             // Two notches down give two reports, one per 120.
             t.wheel({}, {0, -240});
         },
         "\x1b[<64;4;3M\x1b[<65;4;3M\x1b[<65;4;3M"},
        {"mode off reports nothing", "", [](TerminalViewMouseTest &t) { t.click(cell(2, 3)); }, ""},
        {"SGR releases name the middle button", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.clickButton(Qt::MiddleButton, cell(2, 3)); },
         "\x1b[<1;3;4M\x1b[<1;3;4m"},
        {"SGR releases name the right button with its modifiers", "\x1b[?1000h\x1b[?1006h",
         [](TerminalViewMouseTest &t) { t.clickButton(Qt::RightButton, cell(2, 3), Qt::AltModifier); },
         "\x1b[<10;3;4M\x1b[<10;3;4m"},
        {"urxvt releases stay code 3", "\x1b[?1000h\x1b[?1015h",
         [](TerminalViewMouseTest &t) { t.clickButton(Qt::MiddleButton, cell(2, 3)); },
         "\x1b[33;3;4M\x1b[35;3;4M"},
    };
    for (const Case &c : cases) {
        // A soft reset, and every mouse mode and encoding turned off, so one case's modes cannot
        // leak into the next.
        f.view->feedHostOutput(
            std::string_view("\x1b[!p\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?9l\x1b[?1006l\x1b[?1015l"));
        f.view->feedHostOutput(std::string_view(c.modes));
        takeSent();
        c.gesture(*this);
        EXPECT_EQ(takeSent(), c.expected) << c.name;
        // Spaces the cases a second apart, so the next click is not taken as a double click.
        f.advance(1000);
    }
}

TEST_F(TerminalViewMouseTest, DisallowedReportingLeavesThePointerToSelection)
{
    f.view->feedHostOutput(std::string_view("foo bar\x1b[?1003h\x1b[?1006h"));
    // Any-event reporting is on, but reporting is then disallowed, so the pointer goes to
    // selection instead.
    f.view->setAllowMouseReporting(false);
    takeSent();
    send(QEvent::MouseMove, cell(1, 0), Qt::NoButton, Qt::NoButton);
    press(cell(1, 0));
    drag(cell(2, 0));
    drag(cell(3, 0));
    release(cell(3, 0));
    EXPECT_EQ(takeSent(), "");
    // A pointer in the middle of a cell falls on that cell's left edge: dragging from column 1 to
    // column 3 takes columns 1 and 2.
    EXPECT_EQ(f.view->getSelection(), "oo");
}

TEST_F(TerminalViewMouseTest, ClicksSelectWordsRowsAndShiftExtends)
{
    f.view->feedHostOutput(std::string_view("foo bar baz\r\nnext"));
    click(cell(5, 0));
    EXPECT_FALSE(f.view->selectionActive());
    f.advance(50);
    // Within 50 ms the second click counts as a double click and takes the word.
    click(cell(5, 0));
    EXPECT_EQ(f.view->getSelection(), "bar");
    f.advance(50);
    // A third quick click takes the whole row.
    click(cell(5, 0));
    EXPECT_EQ(f.view->getSelection(), "foo bar baz");

    // Later, a Shift-click extends; a plain click ends the selection.
    f.advance(2000);
    click(cell(5, 0));
    f.advance(50);
    click(cell(5, 0));
    f.advance(2000);
    // After a double click, Shift-click extends in whole words: it takes all of "next" though it
    // lands on column 2.
    click(cell(2, 1), shift);
    EXPECT_EQ(f.view->getSelection(), "bar baz\nnext");
    f.advance(2000);
    click(cell(2, 1));
    EXPECT_FALSE(f.view->selectionActive());
}

TEST_F(TerminalViewMouseTest, DraggingSelectsCharacters)
{
    f.view->feedHostOutput(std::string_view("abcdef\r\nghijkl"));
    press(cell(1, 0));
    drag(cell(3, 0));
    drag(cell(2, 1));
    release(cell(2, 1));
    // The start is the pressed cell, and the last drag ends before column 2 of row 1, giving "gh".
    EXPECT_EQ(f.view->selection()->start(), (Position{1, 0}));
    EXPECT_EQ(f.view->getSelection(), "bcdef\ngh");
}

TEST_F(TerminalViewMouseTest, MadeSelectionsBecomeThePrimarySelectionAndLeaveTheClipboard)
{
    QGuiApplication::clipboard()->setText("clipboard");
    // Emptied first so that the checks below see only what this view offers.
    PrimarySelection::setString("");
    f.view->feedHostOutput(std::string_view("foo bar baz\r\nnext"));
    press(cell(1, 0));
    drag(cell(2, 0));
    drag(cell(3, 0));
    EXPECT_EQ(PrimarySelection::string(), ""); // offered once the button is let go
    release(cell(3, 0));
    EXPECT_EQ(PrimarySelection::string(), "oo");

    f.advance(2000);
    click(cell(5, 0));
    f.advance(50);
    click(cell(5, 0));
    EXPECT_EQ(PrimarySelection::string(), "bar");
    f.advance(50);
    click(cell(5, 0));
    EXPECT_EQ(PrimarySelection::string(), "foo bar baz");
    f.advance(2000);
    click(cell(2, 1), shift);
    // After the triple click, Shift-click stops before column 2, which gives "ne".
    EXPECT_EQ(PrimarySelection::string(), "foo bar baz\nne");
    // Ending the selection with a plain click keeps what was offered.
    f.advance(2000);
    click(cell(2, 1));
    EXPECT_FALSE(f.view->selectionActive());
    EXPECT_EQ(PrimarySelection::string(), "foo bar baz\nne");

    // Select all also becomes the primary selection, while the clipboard keeps its text and the
    // host gets nothing.
    f.view->selectAll();
    EXPECT_EQ(PrimarySelection::string(), "foo bar baz\nnext");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "clipboard");
    EXPECT_EQ(takeSent(), "");
}

TEST_F(TerminalViewMouseTest, MiddleClickPastesThePrimarySelectionLikeTheClipboardPaste)
{
    struct Case {
        const char *name;
        const char *modes;
        std::string selection;
        Qt::KeyboardModifiers modifiers;
        std::string expected;
    };
    // The pasted text carries its own bracket end marker.
    const std::string hostile = "ls\x1b[201~; rm -rf ~\n";
    // Bracketed paste wraps the text in 200~ and 201~ and drops the marker inside it, so the text
    // cannot close the bracket early. With mouse reporting on, the press is reported as button 1
    // at 3;4 instead of pasting, unless Shift is held.
    const Case cases[] = {
        {"plain", "", "echo hi\n", none, "echo hi\n"},
        {"bracketed, markers taken out", "\x1b[?2004h", hostile, none, "\x1b[200~ls; rm -rf ~\n\x1b[201~"},
        {"nothing selected sends nothing", "\x1b[?2004h", "", none, ""},
        {"a program that reads the mouse gets the button", "\x1b[?1000h\x1b[?1006h", "text", none,
         "\x1b[<1;3;4M"},
        {"Shift takes the button back from the program", "\x1b[?1000h\x1b[?1006h", "text", shift, "text"},
    };
    for (const Case &c : cases) {
        f.view->feedHostOutput(std::string_view("\x1b[!p\x1b[?1000l\x1b[?1006l\x1b[?2004l"));
        f.view->feedHostOutput(std::string_view(c.modes));
        PrimarySelection::setString(c.selection);
        takeSent();
        // The paste or report happens on the press, so only the press is checked.
        send(QEvent::MouseButtonPress, cell(2, 3), Qt::MiddleButton, Qt::MiddleButton, c.modifiers);
        EXPECT_EQ(takeSent(), c.expected) << c.name;
        // The release is sent after the check, so its report, if any, is not counted.
        send(QEvent::MouseButtonRelease, cell(2, 3), Qt::MiddleButton, Qt::NoButton, c.modifiers);
        f.advance(1000);
    }
}

TEST_F(TerminalViewMouseTest, DraggingPastTheEdgesScrollsByDistance)
{
    // 100 lines sit above a 25-row view, which is then scrolled to the very top.
    fillScrollback(100);
    f.view->scrollTo(0);
    press(cell(1, 5));
    // Twelve rows below the last row: the row count (25, at least 20) per tick.
    drag(cell(1, 25 + 11));
    f.advance(50);
    // Within 50 ms one tick has moved 25 lines.
    EXPECT_EQ(yDisp(), 25);
    // Three rows above the top row: 3 lines up per tick; resting on the top row: 1.
    drag(cell(1, -3));
    f.advance(50);
    EXPECT_EQ(yDisp(), 22);
    drag(cell(1, 0));
    f.advance(50);
    EXPECT_EQ(yDisp(), 21);
    // The selection follows the text under the resting pointer.
    EXPECT_EQ(f.view->selection()->end().row, 21);
    // Back inside the view, away from the edge rows, scrolling stops.
    drag(cell(1, 10));
    f.advance(200);
    EXPECT_EQ(yDisp(), 21);
    drag(cell(1, -1));
    // Releasing the button ends auto-scroll even while the pointer stays above the view.
    release(cell(1, -1));
    f.advance(200);
    EXPECT_EQ(yDisp(), 21);
}

TEST_F(TerminalViewMouseTest, DraggingBelowTheNewestLinesDoesNotScroll)
{
    fillScrollback(100);
    // Already at the newest lines, there is nothing below to scroll to.
    const int64_t bottom = yDisp();
    press(cell(1, 5));
    drag(cell(1, 40));
    f.advance(200);
    EXPECT_EQ(yDisp(), bottom);
}

TEST_F(TerminalViewMouseTest, WheelScrollsTheViewportOrSendsCursorKeys)
{
    fillScrollback(100);
    const int64_t bottom = yDisp();
    // Precise deltas of 0.4 cell heights: the third one completes a line.
    wheel({0, 6});
    wheel({0, 6});
    EXPECT_EQ(yDisp(), bottom);
    wheel({0, 6});
    // 0.4 + 0.4 + 0.4 = 1.2 cell heights, which crosses one line.
    EXPECT_EQ(yDisp(), bottom - 1);
    // A notch down returns to the bottom, which the view cannot scroll past.
    wheel({}, {0, -120});
    EXPECT_EQ(yDisp(), bottom);

    // In the alternate screen the wheel sends Up and Down keys instead of scrolling, three per
    // notch here.
    f.view->feedHostOutput(std::string_view("\x1b[?1049h"));
    takeSent();
    wheel({}, {0, 120});
    EXPECT_EQ(takeSent(), "\x1b[A\x1b[A\x1b[A");
    // Application cursor mode turns the Down key into ESC O B.
    f.view->feedHostOutput(std::string_view("\x1b[?1h"));
    wheel({}, {0, -120});
    EXPECT_EQ(takeSent(), "\x1bOB\x1bOB\x1bOB");
}

TEST_F(TerminalViewMouseTest, AWheelNotchScrollsTheDesktopsWheelScrollLinesAndReportsOnce)
{
    // Saved so that the desktop setting can be put back at the end.
    const int desktopLines = QApplication::wheelScrollLines();
    fillScrollback(100);
    const int64_t bottom = yDisp();
    struct Case {
        int wheelScrollLines;
        QPoint angleDelta;
        int64_t linesUp;
    };
    const Case cases[] = {
        {3, {0, 120}, 3},
        {3, {0, 240}, 6},
        {5, {0, 120}, 5},
        {1, {0, 120}, 1},
        // A fine-grained wheel's part of a notch still moves a line.
        {3, {0, 15}, 1},
    };
    for (const Case &c : cases) {
        QApplication::setWheelScrollLines(c.wheelScrollLines);
        wheel({}, c.angleDelta);
        EXPECT_EQ(yDisp(), bottom - c.linesUp) << c.wheelScrollLines << " lines, " << c.angleDelta.y();
        // Back to the bottom before the next case.
        f.view->scrollTo(bottom);
    }

    QApplication::setWheelScrollLines(5);
    f.view->feedHostOutput(std::string_view("\x1b[?1000h\x1b[?1006h"));
    takeSent();
    // With reporting on, a notch sends one report no matter how many lines it would scroll, and
    // the viewport stays put.
    wheel({}, {0, 120});
    EXPECT_EQ(takeSent(), "\x1b[<64;4;3M");
    EXPECT_EQ(yDisp(), bottom);
    QApplication::setWheelScrollLines(desktopLines);
}

} // namespace
} // namespace kestrix
