#include "Kestrix/core/KittyGraphics.h"
#include "SessionScreenSupport.h"
#include "corvane/ui/TerminalCoordinator.h"
#include "corvane/ui/TerminalViewRepresentable.h"
#include "tests/support/KittyImages.h"
#include "tests/support/ManualWorkExecutor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace corvane {
namespace {

using namespace corvane::testing;

// What the coordinator shows the user, each as "title: text", and the close of the last one.
struct ShownNotices {
    explicit ShownNotices(TerminalCoordinator &coordinator)
    {
        coordinator.setShowNotice(
            [this](const QString &title, const QString &text, std::function<void()> closed) {
                texts.append(title + ": " + text);
                closeLast = std::move(closed);
            });
    }
    QStringList texts;
    std::function<void()> closeLast;
};

class TerminalCoordinatorTest : public SessionScreenTest {
protected:
    struct Links {
        QStringList opened;
        QStringList asked;
        bool agree = false;
    };

    void watchLinks(TerminalCoordinator &coordinator, Links &links)
    {
        coordinator.setOpenURL([&links](const QUrl &url) { links.opened.append(url.toString()); });
        coordinator.setConfirmLink([&links](const QUrl &url) {
            links.asked.append(url.toString());
            return links.agree;
        });
    }
};

TEST_F(TerminalCoordinatorTest, LinksOfHarmlessSchemesOpenAndOthersAskFirstShowingTheWholeTarget)
{
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    Links links;
    watchLinks(bridge.coordinator(), links);
    const std::vector<std::string> harmless = {"https://example.com/a?b=c", "http://example.com",
                                               "mailto:a@example.com", "HTTPS://EXAMPLE.COM"};
    for (const std::string &link : harmless) {
        bridge.coordinator().openLink(bridge.view(), link, {});
    }
    bridge.coordinator().openLink(bridge.view(), "file:///etc/passwd", {});
    bridge.coordinator().openLink(bridge.view(), "mailto:x@y?attach=/home/user/.ssh/id_ed25519", {});
    bridge.coordinator().openLink(bridge.view(), "not a url at all", {});
    bridge.coordinator().openLink(bridge.view(), "", {});
    spinFor(50);
    EXPECT_EQ(links.opened.size(), 4);
    EXPECT_EQ(links.asked,
              (QStringList{"file:///etc/passwd", "mailto:x@y?attach=/home/user/.ssh/id_ed25519"}));

    links.agree = true;
    bridge.coordinator().openLink(bridge.view(), "ssh://evil.example/x", {});
    spinFor(50);
    EXPECT_EQ(links.asked.last(), "ssh://evil.example/x");
    EXPECT_EQ(links.opened.last(), "ssh://evil.example/x");
}

TEST_F(TerminalCoordinatorTest, CtrlClickOnALinkInASessionOpensItOrAsksByItsScheme)
{
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    Links links;
    watchLinks(bridge.coordinator(), links);
    kestrix::TerminalView &view = bridge.view();
    view.feedHostOutput(std::string_view("\x1b[H\x1b[2Jopen https://example.com/a now\r\n"
                                         "\x1b]8;;ssh://evil.example/x\x1b\\here\x1b]8;;\x1b\\"));
    const QSizeF cell = *view.cellDimension();
    const auto ctrlClick = [&](int col, int row) {
        const QPointF at((col + 0.5) * cell.width(), (row + 0.5) * cell.height());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, at, view.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::ControlModifier);
            QApplication::sendEvent(&view, &event);
        }
    };
    ctrlClick(8, 0);
    spinFor(50);
    EXPECT_EQ(links.opened, QStringList{"https://example.com/a"});
    EXPECT_TRUE(links.asked.isEmpty());

    // Another scheme asks first, showing the whole target; refused, it does not open.
    spinFor(600);
    ctrlClick(1, 1);
    spinFor(50);
    EXPECT_EQ(links.asked, QStringList{"ssh://evil.example/x"});
    EXPECT_EQ(links.opened, QStringList{"https://example.com/a"});
}

TEST_F(TerminalCoordinatorTest, TitlesReachTheSessionAndTheLastOneStays)
{
    auto session = sessions->openSession(makeProfile());
    kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
    int changes = 0;
    QObject::connect(session.get(), &SSHSession::titleChanged, [&] { ++changes; });
    view.feedHostOutput(std::string_view("\x1b]2;first\x07\x1b]2;second\x07"));
    EXPECT_TRUE(waitUntil([&] { return session->title() == "second"; }));
    // A flood of titles in one read relabels the tab once, with the last.
    std::string flood;
    for (int i = 0; i < 1000; ++i) {
        flood += "\x1b]2;title " + std::to_string(i) + "\x07";
    }
    changes = 0;
    view.feedHostOutput(flood);
    EXPECT_TRUE(waitUntil([&] { return session->title() == "title 999"; }));
    spinFor(20);
    EXPECT_EQ(changes, 1);
    view.feedHostOutput(std::string_view("\x1b]2;after\x07"));
    EXPECT_TRUE(waitUntil([&] { return session->title() == "after"; }));
}

TEST_F(TerminalCoordinatorTest, ATitleReachesTheSessionWithoutControlsSeparatorsOrInvisibleFormatting)
{
    auto session = sessions->openSession(makeProfile());
    kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
    view.feedHostOutput(std::string_view("\x1b]2;\xef\xbb\xbfinvoice\xe2\x80\xae"
                                         "fdp\xe2\x80\x8b.exe\x7f\xc2\x85\xe2\x80\xa8"
                                         "second line\xe2\x80\xa9\x07"));
    EXPECT_TRUE(waitUntil([&] { return session->title() == "invoicefdp.exesecond line"; }))
        << session->title().toStdString();
}

TEST_F(TerminalCoordinatorTest, KeysReachAConnectedSessionInOrderAndAreDroppedOtherwise)
{
    setMode("readline");
    auto session = sessions->openSession(makeProfile());
    kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    session->disconnect();
    view.send(std::string_view("lost\r"));
    spinFor(20);
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    for (const char *key : {"e", "c", "h", "o", "\r"}) {
        view.send(std::string_view(key));
    }
    ASSERT_TRUE(waitForRecord("line"));
    EXPECT_EQ(recorded("line"), "echo");
    session->disconnect();
}

// A key the user types goes to the session before the event loop runs again, where a flooding host's
// next turn of output waits; but never ahead of what the view issued before it (a reply).
TEST_F(TerminalCoordinatorTest, TypedKeysGoAtOnceButNeverAheadOfAReplyStillOnItsWay)
{
    setMode("keys");
    auto session = sessions->openSession(makeProfile());
    kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
    ASSERT_TRUE(waitUntil([&] { return screenText(view).find("ready") != std::string::npos; }));
    // Waited for without running the event loop.
    view.send(std::string_view("a"));
    for (int waited = 0; recorded("keys").isEmpty() && waited < 2000; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(recorded("keys"), "a");
    view.feedHostOutput(std::string_view("\x1b[5n"));
    view.send(std::string_view("b"));
    const QByteArray expected = "a\x1b[0nb";
    EXPECT_TRUE(waitUntil([&] { return recorded("keys").size() >= expected.size(); }));
    EXPECT_EQ(recorded("keys"), expected);
    session->disconnect();
}

TEST_F(TerminalCoordinatorTest, ASessionTerminalRefusesKittyImagesFromLocalFiles)
{
    QTemporaryDir directory(QDir::tempPath() + "/tty-graphics-protocol-XXXXXX");
    const QString file = directory.filePath("pixel");
    {
        QFile pixel(file);
        ASSERT_TRUE(pixel.open(QIODevice::WriteOnly));
        pixel.write(QByteArray("\x01\x02\x03\x04", 4));
    }
    setMode("readline");
    auto session = sessions->openSession(makeProfile());
    kestrix::TerminalView &view = TerminalViewRepresentable::forSession(*session).view();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));
    // What a remote host would send to have the terminal read, then delete, a file of this machine.
    const QByteArray path = file.toUtf8().toBase64();
    view.feedHostOutput(
        std::string_view(QByteArray("\x1b_Ga=T,i=5,s=1,v=1,t=t;" + path + "\x1b\\").toStdString()));
    view.send(std::string_view("\r"));
    ASSERT_TRUE(waitForRecord("line"));
    EXPECT_EQ(recorded("line"), "\x1b_Gi=5;EPERM: transmission medium not allowed\x1b\\");
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(view.getTerminal().kittyGraphics().state.imagesById.empty());
    session->disconnect();
}

TEST_F(TerminalCoordinatorTest, APasteTooLargeForTheSessionIsNotSentAndTheUserIsToldInPlainText)
{
    setMode("readline");
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    ShownNotices notices(bridge.coordinator());
    kestrix::TerminalView &view = bridge.view();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); }));

    view.insertText(std::string(kestrix::TerminalView::maximumPasteBytes + 1, 'x'), true);
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts[0].startsWith("Paste Not Sent: The paste was not sent"))
        << notices.texts[0].toStdString();
    // What is typed next still goes, and none of the paste went before it.
    view.send(std::string_view("echo\r"));
    ASSERT_TRUE(waitForRecord("line"));
    EXPECT_EQ(recorded("line"), "echo");
    session->disconnect();

    // The application's notice: a message box that reads no markup, laid out and shown on a turn of
    // its own rather than the one that found the fault.
    bool closed = false;
    TerminalCoordinator::defaultShowNotice(nullptr)("Paste Not Sent", "<b>not</b> sent",
                                                    [&] { closed = true; });
    QMessageBox *box = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        box = box ? box : qobject_cast<QMessageBox *>(widget);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(waitUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "<b>not</b> sent");
    EXPECT_FALSE(closed);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(waitUntil([&] { return closed; }));
}

// An image given up for taking too long is told to the user, one notice at a time.
TEST_F(TerminalCoordinatorTest, AnImageGivenUpIsToldOnceWhileItsNoticeIsOpen)
{
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    ShownNotices notices(bridge.coordinator());
    bridge.view().getTerminal().delegate()->terminalGaveUpWork(bridge.view().getTerminal());
    bridge.view().getTerminal().delegate()->terminalGaveUpWork(bridge.view().getTerminal());
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_EQ(notices.texts[0],
              "Image Not Shown: An image the server sent took longer than 10 seconds to load and "
              "was not shown.");
    ASSERT_TRUE(notices.closeLast);
    std::exchange(notices.closeLast, nullptr)();
    bridge.view().getTerminal().delegate()->terminalGaveUpWork(bridge.view().getTerminal());
    EXPECT_EQ(notices.texts.size(), 2);
    session->disconnect();
}

// The session stops feeding while its view holds the output; a view that goes then holds nothing
// any more, and the session goes on reading instead of waiting for a release that cannot come.
TEST_F(TerminalCoordinatorTest, ASessionWhoseViewGoesWhileHoldingItsOutputGoesOnReading)
{
    setMode("echo");
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    kestrix::testing::ManualWorkExecutor executor;
    bridge.view().getTerminal().setWorkExecutor(&executor);
    ASSERT_TRUE(waitUntil([&] { return screenText(bridge.view()).find("ready") != std::string::npos; }));
    // Raw pixels too many to copy on the window's thread: the terminal holds until they are stored.
    bridge.view().feedHostOutput("\x1b_Ga=T,f=32,s=100,v=200;" +
                                 kestrix::rgbaPayload(100, 200, [](int, int) { return QColor(Qt::red); }) +
                                 "\x1b\\");
    ASSERT_TRUE(bridge.view().getTerminal().isHoldingInput());
    ASSERT_EQ(session->send("first"), SSHSession::SendResult::sent);
    spinFor(200);
    ASSERT_EQ(session->send("second"), SSHSession::SendResult::sent);
    ASSERT_TRUE(waitUntil([&] { return session->outputReadAhead() > 0; }));
    spinFor(100);
    EXPECT_GT(session->outputReadAhead(), 0) << "nothing is read while the view holds";

    delete &bridge.view();
    EXPECT_TRUE(waitUntil([&] { return session->outputReadAhead() == 0; }));
    EXPECT_EQ(session->state(), SessionState::connected());
}

// A host that never reads its input, with a session whose input is nearly full: every write is
// taken whole or refused whole, the user hears of what was refused, and none of their input goes
// until they have closed that notice.
TEST_F(TerminalCoordinatorTest, InputTheSessionHasNoRoomForIsRefusedWholeAndToldAndNothingTypedGoesPastIt)
{
    auto session = sessions->openSession(makeProfile());
    TerminalViewRepresentable &bridge = TerminalViewRepresentable::forSession(*session);
    ShownNotices notices(bridge.coordinator());
    kestrix::TerminalView &view = bridge.view();
    ASSERT_TRUE(waitUntil([&] { return screenText(view).find("ready") != std::string::npos; }));
    ASSERT_EQ(session->send(QByteArray(1024 * 1024, 'a')), SSHSession::SendResult::sent);
    // What waits once the system has filled the terminal's own buffers with what it could take.
    const auto waitingAfterAWhile = [&] {
        qsizetype waiting = -1;
        while (waiting != session->pendingInputSize()) {
            waiting = session->pendingInputSize();
            spinFor(50);
        }
        return waiting;
    };
    const qsizetype waiting = waitingAfterAWhile();
    ASSERT_GT(waiting, 0);

    // A bracketed paste that does not fit beside what waits: none of it goes, not even a bracket.
    view.feedHostOutput(std::string_view("\x1b[?2004h"));
    view.insertText(std::string(SSHSession::maximumPendingInput - waiting / 2, 'p'), true);
    EXPECT_EQ(waitingAfterAWhile(), waiting);
    ASSERT_EQ(notices.texts.size(), 1);
    EXPECT_TRUE(notices.texts[0].startsWith("Paste Not Sent: The paste of "))
        << notices.texts[0].toStdString();
    EXPECT_TRUE(notices.texts[0].contains("has not yet read")) << notices.texts[0].toStdString();

    // While the notice is open, keys and pastes that would fit wait for nothing and go nowhere; the
    // terminal's replies to the host still go.
    view.send(std::string_view("rm -rf /tmp/x"));
    view.insertText("y", true);
    EXPECT_EQ(waitingAfterAWhile(), waiting);
    view.feedHostOutput(std::string_view("\x1b[5n"));
    EXPECT_EQ(waitingAfterAWhile(), waiting + 4);
    EXPECT_EQ(notices.texts.size(), 1);

    // Once it is closed, input goes again, and a key that no longer fits is told as well.
    ASSERT_TRUE(notices.closeLast);
    std::exchange(notices.closeLast, nullptr)();
    view.send(std::string_view("k"));
    EXPECT_EQ(waitingAfterAWhile(), waiting + 5);
    ASSERT_EQ(session->send(QByteArray(SSHSession::maximumPendingInput - session->pendingInputSize(), 'f')),
              SSHSession::SendResult::sent);
    view.send(std::string_view("k"));
    EXPECT_EQ(waitingAfterAWhile(), SSHSession::maximumPendingInput);
    ASSERT_EQ(notices.texts.size(), 2);
    EXPECT_TRUE(notices.texts[1].startsWith("Input Not Sent: What you typed was not sent: "))
        << notices.texts[1].toStdString();
    session->disconnect();

    // A paste into a session that is not connected is told too; keys are not, the tab shows why.
    std::exchange(notices.closeLast, nullptr)();
    view.send(std::string_view("k"));
    view.insertText("pasted", true);
    spinFor(30);
    ASSERT_EQ(notices.texts.size(), 3);
    EXPECT_EQ(notices.texts[2],
              "Paste Not Sent: The paste of 18 bytes was not sent: the session is not connected.");
}

TEST_F(TerminalCoordinatorTest, ClipboardReadsGetNothingAndCallsAfterTheSessionWentDoNothing)
{
    auto session = std::make_shared<SSHSession>(makeProfile(), configuration);
    TerminalCoordinator coordinator(*session);
    kestrix::TerminalView view;
    EXPECT_FALSE(coordinator.readClipboard(view).has_value());
    coordinator.titleChanged(view, "late");
    coordinator.terminalSizeChanged(view, 100, 40);
    coordinator.sendToHost(view, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>("x"), 1),
                           kestrix::HostInput::typed);
    session.reset();
    spinFor(20);
    EXPECT_EQ(coordinator.session(), nullptr);
}

} // namespace
} // namespace corvane
