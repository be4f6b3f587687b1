/*
 * Tests a terminal view that runs a child process on a pseudo-terminal and reports to a delegate.
 * `ProcessViewFixture` places the view in a shown window with fixed 7 x 14 cells, so a frame from
 * `gridFrame` gives an exact column and row count, and a `RecordingProcessHost` logs each delegate
 * call. Tests that pass a `ManualTaskQueue` run deferred work only when they call `runPending`.
 * Tests that start real programs use the Qt event loop and poll with `waitUntil`.
 */
#include "../../support/WaitUntil.h"
#include "Kestrix/view/LocalProcessTerminalView.h"
#include "TerminalViewTestSupport.h"

#include <QClipboard>

#include <QGuiApplication>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using testing::FixedFontMeasurer;

// Cells of 7 x 14 at scale 1.
constexpr FontMeasurement sevenByFourteen{10, 3, 1, 7};
// Width added to the frame beyond the cells; the resize tests show a frame of cols * 7 + 15 yields
// exactly cols columns.
constexpr int scrollerWidth = 15;

// For example, `gridFrame(80, 24)` is 575 x 336.
QRect gridFrame(int cols, int rows)
{
    return QRect(0, 0, cols * 7 + scrollerWidth, rows * 14);
}

// Stores each delegate notice in order so tests can check both how many came and what they
// carried.
class RecordingProcessHost final : public LocalProcessTerminalViewDelegate {
public:
    void processViewDidResize(LocalProcessTerminalView &, int64_t cols, int64_t rows) override
    {
        sizes.push_back({cols, rows});
    }
    void processViewTitleDidChange(LocalProcessTerminalView &, const std::string &title) override
    {
        titles.push_back(title);
    }
    void processViewDirectoryDidChange(LocalProcessTerminalView &,
                                       const std::optional<std::string> &directory) override
    {
        directories.push_back(directory);
    }
    void processViewPasteNotSent(LocalProcessTerminalView &, size_t byteCount) override
    {
        pastesNotSent.push_back(byteCount);
    }
    void processViewProcessDidExit(LocalProcessTerminalView &, std::optional<int32_t> exitCode) override
    {
        exits.push_back(exitCode);
    }

    std::vector<std::pair<int64_t, int64_t>> sizes;
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> directories;
    std::vector<size_t> pastesNotSent;
    std::vector<std::optional<int32_t>> exits;
};

// A local-process view in a shown window. With `queue`, deferred work waits for the test; without
// it, it runs on the Qt event loop, as a running program needs.
struct ProcessViewFixture {
    // The view is a child of `window` but is deleted explicitly in the destructor.
    explicit ProcessViewFixture(QRect frame = gridFrame(80, 24), TaskQueue *queue = nullptr)
        : measurer(std::make_shared<FixedFontMeasurer>(sevenByFourteen))
    {
        TerminalViewEnvironment environment;
        environment.fontMeasurer = measurer;
        environment.mainQueue = queue;
        // Reads `scale` at each call, so a test can change the density after the view exists.
        environment.backingScale = [this] { return scale; };
        window.resize(1600, 1000);
        view = new LocalProcessTerminalView(&window, frame, std::nullopt, environment);
        view->setProcessDelegate(&host);
        window.show();
    }
    ~ProcessViewFixture()
    {
        // Detaching first keeps anything the view reports while it is deleted from reaching the
        // host.
        view->setProcessDelegate(nullptr);
        delete view;
    }

    // Joins every buffer line with a newline, so a needle such as "hi\n" matches only text at the
    // end of a line.
    std::string screenText()
    {
        Terminal &t = view->getTerminal();
        std::string text;
        for (int64_t row = 0; row < t.buffer()->lines().count(); ++row) {
            text += t.buffer()->lines()[row].translateToString(true) + "\n";
        }
        return text;
    }
    bool waitForScreen(const std::string &needle)
    {
        return calvero::testing::waitUntil([&] { return screenText().find(needle) != std::string::npos; });
    }
    // A fixed prompt and PATH make the screen text predictable; the shell must be running before
    // the test goes on.
    void startShell()
    {
        view->startChildProcess(
            "/bin/sh", {}, std::vector<std::string>{"TERM=xterm-256color", "PS1=$ ", "PATH=/usr/bin:/bin"});
        ASSERT_TRUE(view->process().running());
    }

    double scale = 1;
    std::shared_ptr<FixedFontMeasurer> measurer;
    RecordingProcessHost host;
    QWidget window;
    LocalProcessTerminalView *view = nullptr;
};

TEST(LocalProcessTerminalViewTest, WindowSizeCountsDevicePixelsAndNeverWraps)
{
    ManualTaskQueue queue;
    ProcessViewFixture f(gridFrame(80, 24), &queue);
    f.scale = 2;
    // With scale 2, 80 columns of 7 pixels give 1120 and 24 rows of 14 give 672; the scroller is
    // not counted.
    winsize size = f.view->processWindowSize(f.view->process());
    EXPECT_EQ(size.ws_row, 24);
    EXPECT_EQ(size.ws_col, 80);
    EXPECT_EQ(size.ws_xpixel, 1120);
    EXPECT_EQ(size.ws_ypixel, 672);

    // 80 x 7 x 1000 pixels do not fit in 16 bits: the most that does, not what is left after wrapping.
    f.scale = 1000;
    // 80 * 7 * 1000 = 560000 and 24 * 14 * 1000 = 336000 both exceed 65535, so both are clamped to
    // it.
    size = f.view->processWindowSize(f.view->process());
    EXPECT_EQ(size.ws_row, 24);
    EXPECT_EQ(size.ws_col, 80);
    EXPECT_EQ(size.ws_xpixel, 65535);
    EXPECT_EQ(size.ws_ypixel, 65535);
}

TEST(LocalProcessTerminalViewTest, BeforeStartResizeAndTypingReachNothing)
{
    ManualTaskQueue queue;
    ProcessViewFixture f(gridFrame(80, 24), &queue);
    // The terminal grid follows the resize even with no process running.
    f.view->resize(gridFrame(100, 30).size());
    EXPECT_EQ(f.view->getTerminal().cols(), 100);
    f.view->send(std::string_view("echo hi\r"));
    queue.runPending();
    EXPECT_TRUE(f.host.sizes.empty());
    // With no process, sending writes nothing and the delegate is not told of the resize.
    EXPECT_EQ(f.view->process().sendCount(), 0);
    EXPECT_EQ(f.view->process().total(), 0);
}

TEST(LocalProcessTerminalViewTest, APasteTooLargeForTheProgramIsNotSentAndTheApplicationIsTold)
{
    ManualTaskQueue queue;
    ProcessViewFixture f(gridFrame(80, 24), &queue);
    // One byte over the paste limit is refused before any process is involved, so no process is
    // started here.
    const std::string tooLarge(TerminalView::maximumPasteBytes + 1, 'x');
    f.view->insertText(tooLarge, true);
    EXPECT_EQ(f.host.pastesNotSent, std::vector<size_t>{tooLarge.size()});
}

TEST(LocalProcessTerminalViewTest, APasteWithoutRoomBesideTheInputWaitingIsNotSentAndTheApplicationIsTold)
{
    ProcessViewFixture f;
    // A program that never reads, on a raw terminal, so what it is sent waits.
    f.view->startChildProcess("/bin/sh", {"-c", "stty raw -echo; printf ready; exec sleep 30"});
    ASSERT_TRUE(f.waitForScreen("ready"));
    // This fills the process's pending writes to their limit, leaving no room for the paste that
    // follows.
    f.view->send(std::string(size_t(LocalProcess::pendingWriteLimitBytes), 't'));
    const std::string paste(1024 * 1024, 'p');
    f.view->insertText(paste, true);
    EXPECT_EQ(f.host.pastesNotSent, std::vector<size_t>{paste.size()});
}

TEST(LocalProcessTerminalViewTest, TitleDirectoryAndClipboardNotices)
{
    ManualTaskQueue queue;
    ProcessViewFixture f(gridFrame(80, 24), &queue);
    // An OSC 0 title and an OSC 7 directory, each ended by BEL, delivered as if read from the
    // process.
    const std::string_view notices = "\x1b]0;build\x07\x1b]7;file:///tmp\x07";
    f.view->processDidReceive(f.view->process(),
                              std::span(reinterpret_cast<const uint8_t *>(notices.data()), notices.size()));
    EXPECT_EQ(f.host.titles, std::vector<std::string>{"build"});
    ASSERT_EQ(f.host.directories.size(), 1u);
    EXPECT_EQ(f.host.directories[0], "file:///tmp");

    const std::string hello = "h\xc3\xa9llo";
    f.view->copyToClipboard(*f.view,
                            std::span(reinterpret_cast<const uint8_t *>(hello.data()), hello.size()));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("héllo"));
    const std::optional<std::vector<uint8_t>> read = f.view->readClipboard(*f.view);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), hello);

    // Three byte strings that are not valid UTF-8; none may replace what the clipboard already
    // holds.
    for (const std::string &invalid :
         {std::string("\xff\xfe"), std::string("ab\xc3"), std::string("\xed\xa0\x80")}) {
        f.view->copyToClipboard(*f.view,
                                std::span(reinterpret_cast<const uint8_t *>(invalid.data()), invalid.size()));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("héllo"));
    }
    // An empty clipboard reads as no value, not as empty bytes.
    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(f.view->readClipboard(*f.view), std::nullopt);
}

TEST(LocalProcessTerminalViewTest, LinksOpenOnlyWithASchemeAndAskUnlessPlainlyHarmless)
{
    struct Case {
        const char *link;
        bool asked;
        bool opened;
    };
    // Links without a scheme, including paths and the empty string, are never opened or asked
    // about; an unparsable URL is treated the same way. Web and mail links open without asking,
    // while file and ssh links ask first.
    const std::vector<Case> cases = {
        {"https://example.com/a?b=c", false, true},
        {"HTTP://example.com", false, true},
        {"mailto:someone@example.com", false, true},
        {"file:///etc/passwd", true, true},
        {"ssh://host", true, true},
        {"/etc/passwd", false, false},
        {"./run.sh", false, false},
        {"run.sh", false, false},
        {"~/notes", false, false},
        {"", false, false},
        {"http://[::1", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        ManualTaskQueue queue;
        ProcessViewFixture f(gridFrame(80, 24), &queue);
        std::vector<QUrl> opened;
        std::vector<QUrl> asked;
        f.view->setLinkHandlers([&](const QUrl &url) { opened.push_back(url); },
                                [&](const QUrl &url) {
                                    asked.push_back(url);
                                    return true;
                                });
        // `openLink` only queues the work, so nothing runs while the output that carried the link
        // is being handled.
        f.view->openLink(*f.view, c.link, {});
        // Nothing opens inside the output that asked.
        EXPECT_TRUE(opened.empty());
        queue.runPending();
        // Asking and opening both happen only in `runPending`.
        EXPECT_EQ(!asked.empty(), c.asked);
        EXPECT_EQ(!opened.empty(), c.opened);
    }

    // Refused by the user: not opened.
    ManualTaskQueue queue;
    ProcessViewFixture f(gridFrame(80, 24), &queue);
    int opened = 0;
    // The confirm callback always refuses, so the open callback must never be called.
    f.view->setLinkHandlers([&](const QUrl &) { ++opened; }, [](const QUrl &) { return false; });
    f.view->openLink(*f.view, "file:///etc/passwd", {});
    queue.runPending();
    EXPECT_EQ(opened, 0);
}

TEST(LocalProcessTerminalViewTest, RunsAShellThatTypesResizesAndExits)
{
    ProcessViewFixture f;
    f.startShell();
    ASSERT_TRUE(f.waitForScreen("$ "));
    // Quoted, so only the output reads "hi" on a line of its own.
    f.view->send(std::string_view("echo h\"\"i\r"));
    EXPECT_TRUE(f.waitForScreen("hi\n")) << f.screenText();

    f.view->resize(gridFrame(100, 30).size());
    ASSERT_EQ(f.view->getTerminal().cols(), 100);
    // The resize is reported to the host exactly once while the shell runs.
    ASSERT_EQ(f.host.sizes.size(), 1u);
    EXPECT_EQ(f.host.sizes[0], (std::pair<int64_t, int64_t>{100, 30}));
    // `stty size` prints rows then columns, hence "30 100".
    f.view->send(std::string_view("stty size\r"));
    EXPECT_TRUE(f.waitForScreen("30 100\n")) << f.screenText();

    // Starting again while it runs does nothing.
    const int32_t pid = f.view->process().shellPid();
    f.startShell();
    EXPECT_EQ(f.view->process().shellPid(), pid);

    f.view->send(std::string_view("exit 3\r"));
    EXPECT_TRUE(calvero::testing::waitUntil([&] { return !f.host.exits.empty(); })) << f.screenText();
    ASSERT_EQ(f.host.exits.size(), 1u);
    // 768 is 3 * 256: the reported value holds the exit code 3 shifted left by eight bits.
    EXPECT_EQ(f.host.exits[0], 768);

    // Once it ended, a resize is not told and the view can start a program again.
    f.view->resize(gridFrame(90, 30).size());
    // After exit the count stays at one, since the resize is not reported to a program that has
    // ended.
    EXPECT_EQ(f.host.sizes.size(), 1u);
    f.startShell();
    f.view->send(std::string_view("exit 0\r"));
    EXPECT_TRUE(calvero::testing::waitUntil([&] { return f.host.exits.size() == 2; }));
    EXPECT_EQ(f.host.exits[1], 0);
}

// Sends real key events through Qt and reads back the exact bytes the program received, dumped as
// hex.
TEST(LocalProcessTerminalViewTest, ModifiedKeysReachTheProgramOverThePseudoTerminalAsTyped)
{
    // Wide enough for the dump on one row.
    ProcessViewFixture f(gridFrame(120, 24));
    f.startShell();
    ASSERT_TRUE(f.waitForScreen("$ "));
    // Raw mode, so the line discipline passes every byte; the quotes keep the echoed command
    // line from reading as the marker.
    f.view->send(std::string_view(
        "stty raw -echo; printf '\\033='; echo RE\"\"ADY; head -c 32 | od -An -tx1 -w32; stty sane\r"));
    ASSERT_TRUE(f.waitForScreen("READY")) << f.screenText();
    QTest::keyClick(f.view, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(f.view, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(f.view, Qt::Key_Insert);
    QTest::keyClick(f.view, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(f.view, Qt::Key_Left, Qt::AltModifier);
    QTest::keyClick(f.view, Qt::Key_Menu);
    // The program asked for the application keypad, and a made-up event has no Num Lock.
    QTest::keyClick(f.view, Qt::Key_Plus, Qt::KeypadModifier);
    // The expected dump is the byte form each key produces, in the order the keys are pressed.
    EXPECT_TRUE(f.waitForScreen(
        " 1b 5b 31 3b 32 52 1b 5b 31 3b 35 41 1b 5b 32 7e 1b 06 1b 5b 31 3b 33 44 1b 5b 32 39 "
        "7e 1b 4f 6b"))
        << f.screenText();
}

TEST(LocalProcessTerminalViewTest, LogFilesNeverFollowALinkPlantedInTheirPlace)
{
    // The process ID in the directory name keeps concurrent test runs apart.
    const auto directory =
        std::filesystem::temp_directory_path() / ("kestrix-view-log-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "target") << "keep";
    // A symbolic link named as the first log file would be, pointing at a file that must stay
    // unchanged.
    std::filesystem::create_symlink(directory / "target", directory / "log-0");

    ProcessViewFixture f;
    f.view->setLoggingDirectory(directory.string());
    ::testing::internal::CaptureStdout();
    f.view->startChildProcess("/bin/sh", {"-c", "printf data"});
    const bool exited = calvero::testing::waitUntil([&] { return !f.host.exits.empty(); });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exited);
    EXPECT_TRUE(f.waitForScreen("data"));
    EXPECT_NE(printed.find("Got error while logging data dump to " + (directory / "log-0").string()),
              std::string::npos)
        << printed;
    std::stringstream target;
    target << std::ifstream(directory / "target").rdbuf();
    EXPECT_EQ(target.str(), "keep");
    EXPECT_TRUE(std::filesystem::is_symlink(directory / "log-0"));
    // The failed log leaves the counter at 0, and the link itself is left in place.
    EXPECT_EQ(f.view->process().logFileCounter(), 0);
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace kestrix
