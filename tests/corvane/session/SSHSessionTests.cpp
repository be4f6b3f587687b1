/*
 * Exercises SSHSession against a fake ssh program from the FakeSshTest fixture. Each test picks
 * the fake's behaviour with setMode and reads back what the fake observed (arguments, environment,
 * terminal size, lines read, pids) through recorded. A test builds a session from a profile, calls
 * connect, and runs the event loop with waitUntil or spinFor until a state or some output appears.
 * It then checks the state sequence, the exact bytes the output sink got, the audit entries, and
 * any descriptors or child processes left behind. The two helpers decode NUL-separated records and
 * rebuild the bytes the flood mode should produce.
 */
#include "SessionTestSupport.h"
#include "corvane/session/ChildProcess.h"

#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <fcntl.h>

namespace corvane {
namespace {

using namespace corvane::testing;

using Case = SessionState::Case;

// Compares only the case, so a state's message is ignored; used as the predicate in the many waits
// below.
bool isConnected(const SSHSession &session)
{
    return session.state().is(Case::connected);
}

// A record holds NUL-terminated fields, so split leaves one empty trailing element. For example,
// "a\0b\0" splits to ["a","b",""] and the last entry is dropped, giving ["a","b"].
QStringList splitNul(const QByteArray &bytes)
{
    QStringList fields;
    for (const QByteArray &field : bytes.split('\0')) {
        fields.append(QString::fromUtf8(field));
    }
    fields.removeLast(); // after the final terminator
    return fields;
}

// What the fake ssh's flood writes, as the terminal shows it.
QByteArray floodOutput()
{
    // Each line is 68 bytes (66 characters plus CRLF), so 20000 lines come to 1,360,000 bytes.
    // That is past the megabyte that the flood test asserts, followed by the final denial line.
    QByteArray expected;
    for (int line = 1; line <= 20000; ++line) {
        expected +=
            QString::asprintf("line %06d of the flood, long enough to fill the terminal quickly\r\n", line)
                .toUtf8();
    }
    return expected + "Permission denied (publickey).\r\n";
}

// Gives these tests their own suite name; all setup and teardown come from FakeSshTest.
class SSHSessionTest : public FakeSshTest {};

// Failed states compare by their message as well as their case, so failed("a") and failed("b")
// differ. The ellipsis texts use U+2026, hence fromUtf8.
TEST(SessionState, DisplayTextsAndEquality)
{
    EXPECT_EQ(SessionState::failed("boom").displayText(), "Failed: boom");
    EXPECT_EQ(SessionState::idle().displayText(), "Idle");
    EXPECT_EQ(SessionState::verifyingHostKey().displayText(), QString::fromUtf8("Verifying host key\u2026"));
    EXPECT_EQ(SessionState::connecting().displayText(), QString::fromUtf8("Connecting\u2026"));
    EXPECT_EQ(SessionState::connected().displayText(), "Connected");
    EXPECT_EQ(SessionState::disconnected().displayText(), "Disconnected");
    EXPECT_EQ(SessionState::failed("a"), SessionState::failed("a"));
    EXPECT_NE(SessionState::failed("a"), SessionState::failed("b"));
    EXPECT_NE(SessionState::idle(), SessionState::disconnected());
}

// Descriptors at -1 and a null process mean no terminal or child exists before connect. Two
// sessions made from the same profile still get distinct ids.
TEST_F(SSHSessionTest, NewSessionIsIdleWithTheProfileNameAsTitle)
{
    auto profile = profileFor("h");
    SSHSession session(profile, configuration);
    EXPECT_EQ(session.state(), SessionState::idle());
    EXPECT_EQ(session.title(), "Test");
    EXPECT_EQ(session.pty().masterFD, -1);
    EXPECT_EQ(session.pty().slaveFD, -1);
    EXPECT_EQ(session.process(), nullptr);
    EXPECT_NE(session.id(), SSHSession(profile, configuration).id());
}

TEST_F(SSHSessionTest, SshGetsTheArgumentVectorAndTheTerminalEnvironment)
{
    // TERM is set to dumb in the parent so the check below proves the session replaces it rather
    // than inheriting it.
    qputenv("TERM", "dumb");
    qputenv("TERM_PROGRAM_VERSION", "9.9");
    qputenv("CALVERO_KEPT", "kept value");
    auto profile = std::make_shared<ServerProfile>("Web", "web1", "10.0.0.5", 2222, "deploy");
    profile->setPreferredIdentity("~/.ssh/id_ed25519");
    auto session = makeSession(profile);
    session->connect();
    ASSERT_TRUE(waitForRecord("environ"));

    EXPECT_EQ(splitNul(recorded("args")),
              (QStringList{"-p", "2222", "-i", "~/.ssh/id_ed25519", "-o", "ServerAliveInterval=30", "-o",
                           "ServerAliveCountMax=3", "-t", "web1"}));
    const QStringList environment = splitNul(recorded("environ"));
    for (const char *entry :
         {"TERM=xterm-256color", "COLORTERM=truecolor", "TERM_PROGRAM=Calvero", "CALVERO_KEPT=kept value"}) {
        // A count of exactly one catches both a missing entry and a duplicated one.
        EXPECT_EQ(environment.count(entry), 1) << entry;
    }
    // TERM_PROGRAM_VERSION from the parent must be removed, while unrelated variables such as
    // CALVERO_KEPT pass through.
    EXPECT_TRUE(environment.filter(QRegularExpression("^TERM_PROGRAM_VERSION=")).isEmpty());
    // Exactly one TERM= entry shows the inherited dumb value was replaced, not added to.
    EXPECT_TRUE(environment.filter(QRegularExpression("^TERM=")).size() == 1);
    qunsetenv("TERM_PROGRAM_VERSION");
    qunsetenv("CALVERO_KEPT");
    session->disconnect();
}

// The child's own start-up rules are tested with the pseudo-terminal routines that start it.
TEST_F(SSHSessionTest, SshRunsOnTheSessionTerminalWhoseSlaveIsClosedOnceItRuns)
{
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready"); }));
    // 24 rows by 80 columns is the size a terminal gets when no window size was set before
    // connect.
    EXPECT_EQ(recorded("size").trimmed(), "24 80");
    // The master must carry close-on-exec so that no later exec'd child inherits it. A slaveFD of
    // -1 shows the parent dropped its copy of the slave once ssh ran.
    EXPECT_TRUE(::fcntl(session->pty().masterFD, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(session->pty().slaveFD, -1);
    session->disconnect();
}

TEST_F(SSHSessionTest, TerminalHasTheLastKnownWindowSizeBeforeSshStarts)
{
    auto session = makeSession(profileFor("h"));
    // A size set before connect is stored and applied to the new terminal, so ssh's first look
    // sees 40 rows and 132 columns (recorded rows first).
    session->setWindowSize(40, 132);
    session->connect();
    ASSERT_TRUE(waitForRecord("size"));
    EXPECT_EQ(recorded("size").trimmed(), "40 132");
    session->disconnect();
}

TEST_F(SSHSessionTest, WorkingDirectoryIsQuotedIntoACdLineRightAfterConnecting)
{
    // In readline mode the fake reads one line from its terminal and records it.
    setMode("readline");
    auto profile = profileFor("h");
    profile->setWorkingDirectory("/srv/it's");
    auto session = makeSession(profile);
    session->connect();
    ASSERT_TRUE(waitForRecord("line"));
    // The apostrophe closes the quote, is written as \' and reopens it: /srv/it's becomes cd
    // '/srv/it'\''s' (the C++ literal doubles the backslash).
    EXPECT_EQ(recorded("line"), "cd '/srv/it'\\''s'");
    session->disconnect();
}

TEST_F(SSHSessionTest, ConnectFollowsTheStateTable)
{
    auto session = makeSession(profileFor("h"));
    std::vector<SessionState> seen;
    // Records each emitted state, so both the order and the absence of repeated emissions can be
    // checked.
    QObject::connect(session.get(), &SSHSession::stateChanged, [&] { seen.push_back(session->state()); });

    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    // Host key verification comes before connecting, and each state is emitted exactly once.
    EXPECT_EQ(seen, (std::vector{SessionState::verifyingHostKey(), SessionState::connecting(),
                                 SessionState::connected()}));
    const ChildProcess *first = session->process();
    session->connect(); // already connected: nothing happens
    EXPECT_EQ(session->process(), first);
    // Still three entries: the repeated connect emits nothing.
    EXPECT_EQ(seen.size(), 3u);

    session->disconnect();
    // disconnect takes effect at once, with no wait needed before the state reads disconnected.
    EXPECT_EQ(session->state(), SessionState::disconnected());
    session->connect(); // a disconnected session connects again
    EXPECT_TRUE(waitUntil([&] { return isConnected(*session); }));
    EXPECT_NE(session->process(), nullptr);
    session->disconnect();
    // One opened/closed pair per connection, in order, with nothing doubled by the reconnect.
    EXPECT_EQ(audit.actions(), (QStringList{"SSH connection opened to h", "SSH connection closed",
                                            "SSH connection opened to h", "SSH connection closed"}));
    for (const AuditEntry &entry : audit.entries) {
        EXPECT_EQ(entry.category, "Connection");
        EXPECT_EQ(entry.risk, RiskLevel::readOnly);
    }
}

TEST_F(SSHSessionTest, OutputArrivesWholeAndInOrderIncludingTheLastWordsBeforeExit)
{
    // The flood mode writes over a megabyte and then exits. Waiting for disconnected therefore
    // also checks that the session ends only after the last line is delivered.
    setMode("flood");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));

    const QByteArray expected = floodOutput();
    ASSERT_GE(expected.size(), 1024 * 1024);
    // Size is compared first so a mismatch prints a readable count. The bytes are compared inside
    // EXPECT_TRUE so a failure does not dump megabytes.
    EXPECT_EQ(output->bytes.size(), expected.size());
    EXPECT_TRUE(output->bytes == expected);
    // Once ended, the master is closed and the process pointer cleared.
    EXPECT_EQ(session->pty().masterFD, -1);
    EXPECT_EQ(session->process(), nullptr);
    EXPECT_EQ(audit.actions(), (QStringList{"SSH connection opened to h", "SSH connection closed"}));
}

TEST_F(SSHSessionTest, OutputDearToShowIsShownInTurnsThatLetTheEventLoopRunAndStillArrivesWhole)
{
    // 1.3 MB at a microsecond a byte is over a second of showing: the loop turns (keys, paints,
    // other sessions) many times meanwhile, not once every 16 reads, and the last words still
    // come before the session ends.
    setMode("flood");
    // The sink spends a microsecond per byte, so showing about 1.36 MB takes over a second.
    output->costPerByte = std::chrono::microseconds(1);
    auto session = makeSession(profileFor("h"));
    int turnsWhileShowing = 0;
    QTimer ticker;
    // A zero-interval timer ticks each time the loop turns. Ticks are counted only after output
    // began and before the session ended, i.e. while output was still being shown.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        turnsWhileShowing += !output->bytes.isEmpty() && !session->state().is(Case::disconnected) ? 1 : 0;
    });
    ticker.start(0);
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    EXPECT_GT(output->bytes.size(), 1024 * 1024);
    EXPECT_TRUE(output->bytes.endsWith("Permission denied (publickey).\r\n"));
    // At least 60 turns over more than a second of showing. A session that kept the loop busy
    // until its backlog was shown would fall well short.
    EXPECT_GE(turnsWhileShowing, 60);
}

TEST_F(SSHSessionTest, TheTerminalIsReadAheadWhileTheWindowsThreadIsBusyButNoFurtherThanTheBound)
{
    // The window's thread never turns its event loop here, as when it paints or parses at length:
    // the reader goes on reading, up to its bound, and the flooding host then waits on its terminal.
    setMode("flood");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    // Sleeping with msleep never turns the event loop, so nothing is handed to the view; only the
    // reader can raise outputReadAhead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (session->outputReadAhead() < SSHSession::maximumReadAhead &&
           std::chrono::steady_clock::now() < deadline) {
        QThread::msleep(5);
    }
    // The extra 100 ms gives a reader that ignored its bound time to overshoot.
    QThread::msleep(100);
    EXPECT_GE(session->outputReadAhead(), SSHSession::maximumReadAhead);
    // The reader may finish the read that crosses maximumReadAhead but start no further one, so
    // the read-ahead stays below bound plus one readChunkSize.
    EXPECT_LT(session->outputReadAhead(), SSHSession::maximumReadAhead + SSHSession::readChunkSize);
    // Once waitUntil runs the loop, the backlog drains and the flood still arrives whole and in
    // order.
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    EXPECT_TRUE(output->bytes == floodOutput());
}

TEST_F(SSHSessionTest, WhileTheViewHoldsItsOutputNothingMoreIsShownAndAllOfItFollowsInOrder)
{
    setMode("flood");
    // While holds is set, the sink takes no further output and exposes a release callback for
    // resuming.
    output->holds = true;
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->outputReadAhead() >= SSHSession::maximumReadAhead; }));
    spinFor(200);
    const qsizetype shownWhileHeld = output->bytes.size();
    EXPECT_GT(shownWhileHeld, 0);
    // At most one chunk reached the view before the hold took effect, and reading stays within its
    // bound meanwhile.
    EXPECT_LE(shownWhileHeld, SSHSession::readChunkSize);
    EXPECT_LT(session->outputReadAhead(), SSHSession::maximumReadAhead + SSHSession::readChunkSize);
    EXPECT_TRUE(isConnected(*session)) << "ssh waits on its full terminal";

    output->holds = false;
    ASSERT_TRUE(output->release);
    // Releasing resumes delivery from where it stopped; the comparison below shows nothing was
    // lost or reordered.
    output->release();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    EXPECT_TRUE(output->bytes == floodOutput());
}

// ssh's own words meet the same hold: they wait for the release, then follow what the terminal
// showed, and the session ends only once they are shown.
TEST_F(SSHSessionTest, SshsOwnWordsWaitWhileTheViewHoldsItsOutputAndFollowInOrder)
{
    setMode("ssh-message");
    output->holds = true;
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes == "ready\r\n"; })) << output->bytes.toStdString();
    spinFor(800); // ssh has written its last words and ended meanwhile
    // Only the terminal's first line was shown before the hold.
    EXPECT_EQ(output->bytes, "ready\r\n") << "nothing is fed to a view that holds";
    EXPECT_TRUE(isConnected(*session)) << "its last words are still to be shown";

    output->holds = false;
    ASSERT_TRUE(output->release);
    output->release();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    // ssh's message is shown after the terminal's output, not before it, and the session ends only
    // once it is shown.
    EXPECT_EQ(output->bytes, "ready\r\nConnection to h closed.\r\n");
}

TEST_F(SSHSessionTest, ChangedHostKeyRefusedBySshFailsTheSessionWithoutShowingTheWarning)
{
    // Both modes must give the same result. Output and audit entries are cleared per mode because
    // the fixture keeps them across iterations.
    for (const char *mode : {"refusal", "split-refusal"}) {
        setMode(mode);
        output->bytes.clear();
        audit.entries.clear();
        auto session = makeSession(profileFor("h"));
        session->connect();
        ASSERT_TRUE(waitUntil([&] { return session->state().is(Case::failed); })) << mode;
        // The session's own message replaces ssh's warning, whose text must never reach the view.
        EXPECT_EQ(session->state().message(),
                  QString::fromUtf8("Host key changed \u2014 connection blocked for security"));
        EXPECT_FALSE(output->bytes.contains("HAS CHANGED")) << mode;
        EXPECT_EQ(session->pty().masterFD, -1);
        // The connection had been opened, so failing still records its close.
        EXPECT_EQ(audit.actions().last(), "SSH connection closed");
    }
}

TEST_F(SSHSessionTest, ChangedHostKeyWordsSshDidNotActOnAreShownAndEndNothing)
{
    // A banner or prompt instructions may quote the whole refusal; only ssh ending on its own
    // refusal, with nothing on the terminal since the warning, counts.
    const QByteArray quoted =
        "Notice: REMOTE HOST IDENTIFICATION HAS CHANGED\r\nHost key verification failed.\r\n";
    // Each case gives the mode, the state expected once output has settled for 200 ms, and the
    // exact bytes shown.
    const struct {
        const char *mode;
        SessionState state;
        QByteArray shown;
    } cases[] = {
        {"banner-prompt", SessionState::connected(), quoted + "Code: "},
        {"banner-denied", SessionState::disconnected(), quoted + "Permission denied (publickey).\r\n"},
        {"banner-exit", SessionState::disconnected(), quoted},
        // ssh going on after its warning (no strict checking): its choice, and shown.
        {"warning", SessionState::connected(),
         "hello\r\n@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        setMode(c.mode);
        output->bytes.clear();
        auto session = makeSession(profileFor("h"));
        session->connect();
        // EXPECT rather than ASSERT, so the remaining cases still run if one fails.
        EXPECT_TRUE(waitUntil([&] { return output->bytes == c.shown; })) << output->bytes.toStdString();
        spinFor(200);
        EXPECT_EQ(session->state(), c.state) << session->state().displayText().toStdString();
        EXPECT_EQ(output->bytes, c.shown);
        // Called in every case, including those already disconnected, so no session outlives its
        // iteration.
        session->disconnect();
    }
}

TEST_F(SSHSessionTest, ChangedHostKeyPhrasePrintedByTheRemoteSideIsShownAndTheSessionStays)
{
    setMode("remote-warning");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("still here"); }))
        << output->bytes.toStdString();
    EXPECT_TRUE(isConnected(*session)) << session->state().displayText().toStdString();
    // The phrase arrives twice and is shown both times, and the session stays connected.
    EXPECT_EQ(output->bytes, "REMOTE HOST IDENTIFICATION HAS CHANGED\r\n"
                             "REMOTE HOST IDENTIFICATION HAS CHANGED\r\n"
                             "still here\r\n");
    session->disconnect();
}

TEST_F(SSHSessionTest, SshsOwnMessagesAreShownAsItsTerminalWouldShowThem)
{
    struct Case {
        const char *mode;
        QByteArray shown;
        bool busyWindow = false; // ssh goes on before what it wrote is read
    };
    // Expected bytes are compared exactly, bare newlines included, so any rewriting of ssh's
    // messages shows as a mismatch.
    for (const Case &c : {Case{"ssh-message", "ready\r\nConnection to h closed.\r\n"},
                          Case{"raw-ssh-message", "ready\na\nb\r\n"},
                          Case{"banner-then-raw", "Welcome\r\nto h\r\nready\r\n", true},
                          Case{"banner-then-motd", "Authorised\r\nusers only\r\nmotd\r\n", true}}) {
        setMode(c.mode);
        output->bytes.clear();
        auto session = makeSession(profileFor("h"));
        session->connect();
        // Blocking the thread without turning the loop lets ssh write and exit while its output is
        // still unread; that output must still be shown whole.
        if (c.busyWindow) {
            ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::connected(); })) << c.mode;
            QThread::msleep(500);
        }
        ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); })) << c.mode;
        EXPECT_EQ(output->bytes, c.shown) << c.mode;
    }
}

// A child that exits by itself leaves the session disconnected, not failed, once its output "bye"
// is shown.
TEST_F(SSHSessionTest, SshExitingOnItsOwnDisconnects)
{
    setMode("exit");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
    EXPECT_EQ(output->bytes, "bye\r\n");
}

// Every opening is followed by exactly one close when that connection ends, however it ends, and
// before a reconnect opens the next one.
TEST_F(SSHSessionTest, EveryConnectionIsClosedInTheAuditLogHoweverItEnds)
{
    // endsByItself chooses between waiting for the session to end and calling disconnect.
    struct End {
        const char *how;
        const char *mode; // of the first connection
        bool endsByItself;
    };
    const End ends[] = {
        {"local disconnect", "idle", false},
        {"remote exit", "exit", true},
        {"server drop", "dropped", true},
        {"refused port", "refused", true},
        {"drop in a full-screen program", "dropped-in-program", true},
    };
    const QStringList connectionOpenedAndClosed{"SSH connection opened to h", "SSH connection closed"};
    for (const End &end : ends) {
        SCOPED_TRACE(end.how);
        // The log is cleared per case so each case checks exactly one pair.
        audit.entries.clear();
        setMode(end.mode);
        auto session = makeSession(profileFor("h"));
        session->connect();
        if (end.endsByItself) {
            ASSERT_TRUE(waitUntil([&] { return session->state() == SessionState::disconnected(); }));
        } else {
            ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
            session->disconnect();
        }
        EXPECT_EQ(audit.actions(), connectionOpenedAndClosed);

        // Reconnect, then close the tab: one more pair, nothing doubled.
        setMode("idle");
        session->connect();
        ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
        session->disconnect();
        // Destroying a session that is already disconnected must not log a second close.
        session.reset();
        EXPECT_EQ(audit.actions(), connectionOpenedAndClosed + connectionOpenedAndClosed);
    }
    // A connection the session still had when it went away is closed with it.
    audit.entries.clear();
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    // Destroying a session that is still connected logs its close.
    session.reset();
    EXPECT_EQ(audit.actions(), connectionOpenedAndClosed);
}

TEST_F(SSHSessionTest, OldConnectionsExitDoesNotCloseTheNewOne)
{
    // In lingering mode the child takes 0.4 s to end after being asked to.
    setMode("lingering");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready"); }));
    session->disconnect();
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    // The pid of the new child, the one that must be the only child left.
    const int current = session->process()->pid();
    // The first child ends 0.4 s after it was asked to; the new connection must survive it.
    ASSERT_TRUE(waitUntil([&] { return childProcessIds() == std::vector<int>{current}; }));
    spinFor(200);
    EXPECT_TRUE(isConnected(*session));
    // After the old child's exit was handled, the new connection still has an open master and is
    // still reading.
    EXPECT_NE(session->pty().masterFD, -1);
    EXPECT_TRUE(session->isReading());
    session->disconnect();
}

TEST_F(SSHSessionTest, SshEndingLateAfterDisconnectLeavesNoDescriptorOpen)
{
    setMode("lingering");
    // Descriptors open before the session exists, so anything left over shows as a difference.
    const std::map<int, QString> before = openDescriptors();
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready"); }));
    session->disconnect();
    // The child takes 0.4 s to end after being asked to, well past the disconnect's own tick.
    ASSERT_TRUE(noChildrenLeft());
    // Allows up to 2000 ms, since descriptors may be closed only once the child's late exit is
    // seen.
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == before; }, 2000));
    EXPECT_EQ(session->state(), SessionState::disconnected());
}

TEST_F(SSHSessionTest, FailedLaunchClosesBothTerminalDescriptors)
{
    // Points sshPath at a file that does not exist, so the launch fails.
    configuration.sshPath = record.filePath("missing-ssh");
    const std::map<int, QString> before = openDescriptors();
    auto session = makeSession(profileFor("h"));
    session->connect();
    // The launch failure is reported within connect itself, as the path followed by the system
    // error text.
    EXPECT_EQ(session->state(), SessionState::failed(configuration.sshPath + ": No such file or directory"));
    EXPECT_EQ(session->pty().masterFD, -1);
    EXPECT_EQ(session->pty().slaveFD, -1);
    EXPECT_EQ(openDescriptors(), before);
    // No open was logged, because ssh never started.
    EXPECT_TRUE(audit.entries.empty());
    session->connect(); // a failed session may try again
    EXPECT_TRUE(session->state().is(Case::failed));
    // The second failed attempt leaves no descriptor open either.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SSHSessionTest, DestinationBeginningWithADashIsRefusedWithoutStartingSsh)
{
    // Both an option-like alias and a lone dash are refused before any terminal or process exists.
    for (const char *alias : {"-oProxyCommand=touch /tmp/calvero-pwned", "-"}) {
        auto profile = std::make_shared<ServerProfile>("Evil", alias);
        auto session = makeSession(profile);
        session->connect();
        EXPECT_EQ(session->state(),
                  SessionState::failed(
                      QStringLiteral("The SSH alias can’t begin with “-”: ssh would read it as an option.")));
        EXPECT_EQ(session->launchSSH(), session->state().message()); // nor when started directly
        EXPECT_EQ(session->process(), nullptr);
        EXPECT_EQ(session->pty().masterFD, -1);
    }
    // An empty pids record shows the fake never ran for either alias.
    EXPECT_TRUE(recorded("pids").isEmpty());
}

TEST_F(SSHSessionTest, SendWritesNothingUnlessConnected)
{
    setMode("echo");
    auto session = makeSession(profileFor("h"));
    // A refused send queues nothing that could be written later.
    EXPECT_EQ(session->send("before\n"), SSHSession::SendResult::notConnected);
    EXPECT_EQ(session->pendingInputSize(), 0);
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready\n"); }));
    EXPECT_EQ(session->send("during"), SSHSession::SendResult::sent);
    ASSERT_TRUE(waitUntil([&] { return output->bytes.endsWith("during"); }));
    // Bytes sent before connecting are dropped, not delivered once connected.
    EXPECT_FALSE(output->bytes.contains("before"));
    session->disconnect();
    EXPECT_EQ(session->send("after\n"), SSHSession::SendResult::notConnected);
    // After disconnect, sends are refused and the input queue is empty.
    EXPECT_EQ(session->pendingInputSize(), 0);
}

TEST_F(SSHSessionTest, SendDeliversEveryByteInOrderWhenTheTerminalIsSlowToRead)
{
    setMode("echo");
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready\n"); }));
    output->bytes.clear();
    QByteArray sent;
    // 64 blocks of 4096 bytes (262,144 in all). Each starts with its number and is padded with a
    // letter cycling through a to z, so loss or reordering shows in the comparison.
    for (int block = 0; block < 64; ++block) {
        const QByteArray bytes =
            QString::asprintf("<block %02d>", block).toUtf8().leftJustified(4096, char('a' + block % 26));
        sent += bytes;
        session->send(bytes); // never blocks: what the terminal cannot take yet waits
    }
    // Waits on the size before comparing, since the echo can arrive in many pieces.
    ASSERT_TRUE(waitUntil([&] { return output->bytes.size() >= sent.size(); }));
    EXPECT_TRUE(output->bytes == sent);
    session->disconnect();
}

TEST_F(SSHSessionTest, InputWaitingForAHostThatDoesNotReadIsBoundedAndWhatDoesNotFitIsRefusedWhole)
{
    auto session = makeSession(profileFor("h")); // the idle fake never reads its input
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("ready"); }));
    const QByteArray megabyte(1024 * 1024, 'x');
    int taken = 0;
    // Twenty megabytes are offered to a host that reads nothing. A send is taken only if all of it
    // fits under maximumPendingInput, otherwise it is refused with inputFull.
    for (int i = 0; i < 20; ++i) {
        const qsizetype waitingBefore = session->pendingInputSize();
        const SSHSession::SendResult result = session->send(megabyte);
        taken += result == SSHSession::SendResult::sent ? 1 : 0;
        if (result == SSHSession::SendResult::inputFull) {
            EXPECT_EQ(session->pendingInputSize(), waitingBefore) << "none of a refused write waits";
        }
    }
    EXPECT_LT(taken, 20); // what does not fit is refused, and says why
    EXPECT_GT(session->pendingInputSize(), 0);
    EXPECT_LE(session->pendingInputSize(), SSHSession::maximumPendingInput);
    // The queue ends within two megabytes of the limit, leaving only a little room for the
    // exact-fit checks below.
    EXPECT_GT(session->pendingInputSize(), SSHSession::maximumPendingInput - 2 * megabyte.size());
    // What still fits is taken whole; one byte more is refused whole.
    const qsizetype room = SSHSession::maximumPendingInput - session->pendingInputSize();
    EXPECT_EQ(session->send(QByteArray(room + 1, 'y')), SSHSession::SendResult::inputFull);
    EXPECT_EQ(session->send(QByteArray(room, 'y')), SSHSession::SendResult::sent);
    EXPECT_EQ(session->pendingInputSize(), SSHSession::maximumPendingInput);
    EXPECT_EQ(session->send("z"), SSHSession::SendResult::inputFull);
    // The host takes nothing, so nothing drains while the session waits.
    spinFor(300);
    EXPECT_EQ(session->pendingInputSize(), SSHSession::maximumPendingInput);
    session->disconnect();
    // disconnect discards whatever input was still waiting.
    EXPECT_EQ(session->pendingInputSize(), 0);
}

TEST_F(SSHSessionTest, CloseIsRecordedOnlyAfterAnOpen)
{
    auto session = makeSession(profileFor("h"));
    // Disconnecting an idle session still sets disconnected but logs nothing.
    session->disconnect(); // idle
    EXPECT_EQ(session->state(), SessionState::disconnected());
    configuration.sshPath = record.filePath("missing-ssh");
    auto unlaunched = makeSession(profileFor("h"));
    unlaunched->connect();
    ASSERT_TRUE(unlaunched->state().is(Case::failed));
    // Disconnecting after a failed launch logs no close, since nothing was opened.
    unlaunched->disconnect();
    EXPECT_TRUE(audit.entries.empty()) << audit.actions().join(", ").toStdString();

    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    session->disconnect();
    session->disconnect(); // closed already
    EXPECT_EQ(audit.actions(), (QStringList{"SSH connection opened to h", "SSH connection closed"}));
}

TEST_F(SSHSessionTest, DestroyingAConnectedSessionLeavesNoChildOrDescriptor)
{
    const std::map<int, QString> before = openDescriptors();
    auto session = makeSession(profileFor("h"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return isConnected(*session); }));
    session.reset();
    // Checked right after reset with no wait: destruction ends and reaps the child and closes
    // every descriptor before returning.
    EXPECT_TRUE(childProcessIds().empty());
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(SSHSessionTest, TitleNotifiesOnlyOnChange)
{
    auto session = makeSession(profileFor("h"));
    int changes = 0;
    QObject::connect(session.get(), &SSHSession::titleChanged, [&] { ++changes; });
    // Setting the title it already has emits nothing; "vim" emits once and its repeat does not.
    session->setTitle("Test");
    session->setTitle("vim");
    session->setTitle("vim");
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace corvane
