// Links through a real view: the highlight under the pointer in each highlight mode, the preview of
// an OSC 8 link's target while Ctrl is held, and which clicks open a link through the host.

#include "TerminalViewTestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

using testing::RecordingHost;
using testing::ViewFixture;

const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;

// Each test gets a fresh ViewFixture in f. The helpers build Qt events and deliver them
// synchronously with QApplication::sendEvent, so a check written right after a helper sees the
// event already handled.
class TerminalViewLinksTest : public ::testing::Test {
public:
    // Cells are 8 × 15 pixels and the point lies near the middle of the cell: cell(6, 0) is (52,
    // 7), inside column 6 of row 0.
    static QPointF cell(double col, double row) { return {col * 8 + 4, row * 15 + 7}; }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers)
    {
        // The global position is mapped from the view, so both positions the event carries name
        // the same place.
        QMouseEvent event(type, at, f.view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(f.view, &event);
    }
    // Motion without a button reaches the view only while it tracks the pointer.
    void hover(QPointF at)
    {
        // Qt drops a buttonless move while tracking is off, so the first hover of a Ctrl test
        // never reaches the view. Moving the real cursor as well is what leaves
        // setCommandActive(true) a pointer position to find the link under.
        QCursor::setPos(f.view->mapToGlobal(at.toPoint()));
        send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, none);
    }
    void click(QPointF at, Qt::KeyboardModifiers modifiers = none)
    {
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, modifiers);
        // The release carries no held buttons, as Qt reports once the button is up.
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, modifiers);
    }
    // Row 0: a URL at columns 4..19; row 1: an OSC 8 link with parameters over columns 0..3.
    void showLinks()
    {
        // The closing OSC 8 with an empty target ends the link, so only "here" carries it. The
        // markup in the target lets the preview test check that the target is shown as plain text.
        f.view->feedHostOutput(
            std::string_view("see https://x.test/a ok\r\n"
                             "\x1b]8;id=1:foo=bar;https://y.test/<b>x</b>\x1b\\here\x1b]8;;\x1b\\"));
    }
    // The end column is exclusive: the 16-character URL starting at column 4 gives {0, 4, 20}.
    std::vector<LinkRowRange> urlRows() const { return {{0, 4, 20}}; }

    ViewFixture f;
};

TEST_F(TerminalViewLinksTest, CtrlHoverHighlightsAndReleasingCtrlClears)
{
    showLinks();
    // Without Ctrl nothing is highlighted, and with tracking off this move is not delivered at
    // all.
    hover(cell(6, 0));
    EXPECT_FALSE(f.view->linkHighlightRange());

    // Stands in for holding Ctrl: the URL under the pointer lights up at once, with no further
    // move.
    f.view->setCommandActive(true);
    EXPECT_EQ(f.view->linkHighlightRange(), urlRows());
    EXPECT_EQ(f.view->lastReportedLink(), "https://x.test/a");

    // Moving within the same link redraws nothing.
    f.advance(20);
    // Clears the dirty rows so that the next check sees only what this hover marks.
    f.terminal().resetDirtyRows();
    hover(cell(12, 0));
    EXPECT_FALSE(f.terminal().dirtyRowRange());
    EXPECT_EQ(f.view->linkHighlightRange(), urlRows());

    // Onto the other link: both links' rows are redrawn.
    hover(cell(1, 1));
    EXPECT_EQ(f.view->linkHighlightRange(), (std::vector<LinkRowRange>{{1, 0, 4}}));
    EXPECT_EQ(f.terminal().dirtyRowRange(), (std::pair<int64_t, int64_t>{0, 1}));

    // Letting go of Ctrl clears the highlight, the reported link and the preview together.
    f.view->setCommandActive(false);
    EXPECT_FALSE(f.view->linkHighlightRange());
    EXPECT_FALSE(f.view->lastReportedLink());
    EXPECT_EQ(f.view->urlPreview(), nullptr);
}

TEST_F(TerminalViewLinksTest, PreviewShowsTheTargetAsPlainTextInSwappedColours)
{
    showLinks();
    f.view->setCommandActive(true);
    hover(cell(2, 1));
    QLabel *preview = f.view->urlPreview();
    ASSERT_NE(preview, nullptr);
    // The target appears as written, so <b> shows as text rather than bold.
    EXPECT_EQ(preview->text(), "https://y.test/<b>x</b>");
    EXPECT_EQ(preview->textFormat(), Qt::PlainText);
    // The preview uses the view's foreground as its background and the view's background as its
    // text colour, and it sits on the view's last pixel row.
    EXPECT_EQ(preview->palette().color(QPalette::Window), f.view->nativeForegroundColor());
    EXPECT_EQ(preview->palette().color(QPalette::WindowText), f.view->nativeBackgroundColor());
    EXPECT_EQ(preview->geometry().bottom(), f.view->height() - 1);

    // Over text without a target the preview goes.
    hover(cell(6, 0));
    EXPECT_EQ(f.view->urlPreview(), nullptr);
}

TEST_F(TerminalViewLinksTest, ClicksOpenLinksByTheHighlightMode)
{
    using Opened = std::vector<RecordingHost::OpenedLink>;
    const RecordingHost::OpenedLink url{"https://x.test/a", {}};
    // The pairs come from splitting the parameters id=1:foo=bar, while a plain URL carries none.
    const RecordingHost::OpenedLink osc{"https://y.test/<b>x</b>", {{"foo", "bar"}, {"id", "1"}}};
    struct Case {
        const char *name;
        LinkHighlightMode mode;
        QPointF at;
        Qt::KeyboardModifiers modifiers;
        Opened expected;
    };
    // Across the cases, hover-with-modifier opens either kind of link only with Ctrl, and hover
    // opens a URL on a plain click. Always opens only the OSC 8 link, and always-with-modifier
    // does so only with Ctrl. A click beside a link opens nothing.
    const Case cases[] = {
        {"hover with modifier: plain click", LinkHighlightMode::hoverWithModifier, cell(6, 0), none, {}},
        {"hover with modifier: Ctrl+click on a URL",
         LinkHighlightMode::hoverWithModifier,
         cell(6, 0),
         ctrl,
         {url}},
        {"hover with modifier: Ctrl+click on an OSC 8 link",
         LinkHighlightMode::hoverWithModifier,
         cell(3, 1),
         ctrl,
         {osc}},
        {"hover: plain click", LinkHighlightMode::hover, cell(6, 0), none, {url}},
        {"always: plain click on an OSC 8 link", LinkHighlightMode::always, cell(0, 1), none, {osc}},
        {"always: plain click on a URL", LinkHighlightMode::always, cell(6, 0), none, {}},
        {"always with modifier: Ctrl+click on a URL",
         LinkHighlightMode::alwaysWithModifier,
         cell(6, 0),
         ctrl,
         {}},
        {"always with modifier: Ctrl+click on an OSC 8 link",
         LinkHighlightMode::alwaysWithModifier,
         cell(1, 1),
         ctrl,
         {osc}},
        {"always with modifier: plain click on an OSC 8 link",
         LinkHighlightMode::alwaysWithModifier,
         cell(1, 1),
         none,
         {}},
        {"hover: click beside a link", LinkHighlightMode::hover, cell(22, 0), none, {}},
    };
    // The text is written once, and every case clicks on the same screen.
    showLinks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.host.openedLinks.clear();
        f.view->setLinkHighlightMode(c.mode);
        click(c.at, c.modifiers);
        EXPECT_EQ(f.host.openedLinks, c.expected);
        // With no mouse mode on, a link click sends the host nothing.
        EXPECT_EQ(f.host.sentText(), "");
        // The next click is not the second of a double click.
        f.advance(1000);
    }
}

TEST_F(TerminalViewLinksTest, HoverModeTracksThePointerWithoutCtrl)
{
    showLinks();
    f.view->setLinkHighlightMode(LinkHighlightMode::hover);
    // Hover mode turns tracking on by itself, so a plain move highlights.
    EXPECT_TRUE(f.view->hasMouseTracking());
    hover(cell(6, 0));
    EXPECT_EQ(f.view->linkHighlightRange(), urlRows());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view, &leave);
    EXPECT_FALSE(f.view->linkHighlightRange());

    // In this mode tracking is on only while the command state is active.
    f.view->setLinkHighlightMode(LinkHighlightMode::hoverWithModifier);
    EXPECT_FALSE(f.view->hasMouseTracking());
    f.view->setCommandActive(true);
    EXPECT_TRUE(f.view->hasMouseTracking());
    f.view->setCommandActive(false);
    EXPECT_FALSE(f.view->hasMouseTracking());
}

TEST_F(TerminalViewLinksTest, LeavingTheViewEndsTheCtrlHoverWhileCtrlIsHeld)
{
    showLinks();
    // A real Ctrl key press turns on the command state and tracking.
    QKeyEvent ctrlDown(QEvent::KeyPress, Qt::Key_Control, ctrl);
    QApplication::sendEvent(f.view, &ctrlDown);
    hover(cell(2, 1));
    ASSERT_TRUE(f.view->commandActive());
    ASSERT_TRUE(f.view->hasMouseTracking());
    ASSERT_NE(f.view->urlPreview(), nullptr);
    ASSERT_TRUE(f.view->linkHighlightRange());

    // No Ctrl release is sent: leaving the view alone ends the Ctrl hover and clears everything it
    // brought up.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.view, &leave);
    EXPECT_FALSE(f.view->commandActive());
    EXPECT_FALSE(f.view->hasMouseTracking());
    EXPECT_EQ(f.view->urlPreview(), nullptr);
    EXPECT_FALSE(f.view->linkHighlightRange());
    EXPECT_FALSE(f.view->lastReportedLink());
}

TEST_F(TerminalViewLinksTest, OpenUrlFollowsTheSchemeRulesOfAClick)
{
    struct Case {
        const char *string;
        bool asked;
        bool opened;
    };
    // http and https open at once, while file and ssh first go through the asking handler. A bare
    // path, an empty string and a malformed host open nothing.
    const Case cases[] = {
        {"https://x.test/a", false, true},  {"http://x.test/", false, true},
        {"file:///etc/passwd", true, true}, {"ssh://host.test", true, true},
        {"/etc/passwd", false, false},      {"", false, false},
        {"http://[::1", false, false},
    };
    // Every case runs twice, once with the asking handler agreeing and once with it refusing.
    for (const bool agree : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.string) + (agree ? " (agreed)" : " (refused)"));
            std::vector<QUrl> opened;
            std::vector<QUrl> asked;
            // The handlers are set again for each case, so the two vectors count only that case's
            // calls.
            f.view->setLinkHandlers([&](const QUrl &url) { opened.push_back(url); },
                                    [&](const QUrl &url) {
                                        asked.push_back(url);
                                        return agree;
                                    });
            f.view->openURL(c.string);
            EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
            EXPECT_EQ(opened.size(), c.opened && (agree || !c.asked) ? 1u : 0u);
            if (!opened.empty()) {
                // The URL handed over is the string parsed as it stands.
                EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.string)));
            }
        }
    }
    // Nothing reached the host: the view opened the links itself.
    EXPECT_TRUE(f.host.openedLinks.empty());
}

// A host that reports the mouse saw the press of a link click: it must see the release as well,
// or it would hold the button down forever.
TEST_F(TerminalViewLinksTest, LinkClickWhileTheHostReportsTheMouseReportsTheReleaseThenOpens)
{
    showLinks();
    // Turns on press-and-release reporting in SGR encoding.
    f.view->feedHostOutput(std::string_view("\x1b[?1000h\x1b[?1006h"));
    click(cell(6, 0), ctrl);
    // Ctrl adds 16 to button 0, and cell(6, 0) is reported 1-based as column 7, row 1. M marks the
    // press and m the release.
    EXPECT_EQ(f.host.sentText(), "\x1b[<16;7;1M\x1b[<16;7;1m");
    EXPECT_EQ(f.host.openedLinks, (std::vector<RecordingHost::OpenedLink>{{"https://x.test/a", {}}}));
}

} // namespace
} // namespace kestrix
