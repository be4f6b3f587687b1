/*
 * Tests host-key checks made before ssh starts. The session asks ssh -G which known-hosts files it
 * reads, then runs ssh-keygen -F on each until one knows the host. When none does, it runs
 * ssh-keyscan and offers the key through hostKeyInfo. Trust appends the key to the first file and
 * launches ssh once; a rejection or a dismissal fails the attempt without ssh. The tools the
 * fixture runs take their behaviour from FAKE_* environment variables and record their arguments
 * where recorded() reads them. The later tests drive HostKeyVerifier::appendToKnownHosts and
 * SSHClientSettings directly.
 */
#include "SessionTestSupport.h"
#include "corvane/catalogue/SSHUserHome.h"
#include "corvane/session/HostKeyError.h"
#include "corvane/session/HostKeyVerifier.h"
#include "corvane/session/SSHClientSettings.h"
#include "corvane/session/SSHToolPaths.h"
#include "corvane/session/SessionManager.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <QSet>

#include <atomic>
#include <csignal>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace corvane {
namespace {

using namespace corvane::testing;

using Case = SessionState::Case;

// One hashed known-hosts line as ssh-keyscan -H prints it. Trust must append exactly these bytes,
// and the tests compare files against it byte for byte.
const QByteArray scannedKey = "|1|c2FsdA==|aGFzaA== ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIExample\n";

class HostKeyVerificationTest : public FakeSshTest {
protected:
    void SetUp() override
    {
        FakeSshTest::SetUp();
        qputenv("FAKE_KEYGEN_STATUS", "1"); // unknown
        // By default every scan succeeds with scannedKey, so unless a test overrides it, a connect
        // ends with the key offered.
        qputenv("FAKE_KEYSCAN_OUTPUT", scannedKey);
        qputenv("FAKE_KEYSCAN_STATUS", "0");
        // Tests that share one process must not inherit another's slow or chatty scan.
        qunsetenv("FAKE_KEYSCAN_DELAY");
        qunsetenv("FAKE_KEYSCAN_CHATTY");
        qunsetenv("FAKE_KEYGEN_DELAY");
    }

    // The default file under the test's home, used where ssh names no other.
    QString knownHostsPath() const { return configuration.homeDirectory + "/.ssh/known_hosts"; }

    // "<missing>" lets the tests tell a file that was never made from an empty one.
    QByteArray knownHosts() const
    {
        QFile file(knownHostsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Each recorded call is one line, and empty lines are dropped, so a tool that never ran gives
    // an empty list.
    QStringList calls(const char *tool) const
    {
        return QString::fromUtf8(recorded(tool)).split('\n', Qt::SkipEmptyParts);
    }

    // One pid line is recorded per ssh launch, so the count is the number of ssh processes
    // started.
    int sshLaunches() const { return calls("pids").size(); }

    // Connects and waits until the scanned key is offered.
    std::unique_ptr<SSHSession> sessionAwaitingDecision(std::shared_ptr<ServerProfile> profile)
    {
        auto session = makeSession(std::move(profile));
        session->connect();
        // EXPECT rather than ASSERT, so that the session is still returned, and later
        // disconnected, when the offer never comes.
        EXPECT_TRUE(waitUntil([&] { return session->hostKeyInfo().has_value(); }));
        return session;
    }
};

// Two scans of the same host, port and key compare equal even though each HostKeyInfo gets a new
// id.
TEST(HostKeyInfo, EqualityIgnoresTheIdentifier)
{
    const HostKeyInfo first{QUuid::createUuid(), "h", 22, "key\n"};
    const HostKeyInfo second{QUuid::createUuid(), "h", 22, "key\n"};
    EXPECT_EQ(first, second);
    EXPECT_NE(first, (HostKeyInfo{first.id, "h", 2222, "key\n"}));
    EXPECT_NE(first, (HostKeyInfo{first.id, "h", 22, "other\n"}));
}

TEST(HostKeyError, DescriptionsNameTheHost)
{
    EXPECT_EQ(HostKeyError::scanFailed("db1").errorDescription(), "Could not fetch host key for db1");
    EXPECT_EQ(HostKeyError::rejected("db1").errorDescription(), "Host key for db1 was rejected");
    EXPECT_EQ(HostKeyError::keyChanged("db1").errorDescription(),
              QString::fromUtf8("Host key for db1 has changed \u2014 connection blocked"));
}

// Status 0 means the host was found. Only the -G settings query and one lookup run: there is no
// scan, and hostKeyInfoChanged is never emitted.
TEST_F(HostKeyVerificationTest, KnownHostConnectsWithoutScanOrPrompt)
{
    qputenv("FAKE_KEYGEN_STATUS", "0");
    auto session = makeSession(profileFor("example.com"));
    int prompts = 0;
    QObject::connect(session.get(), &SSHSession::hostKeyInfoChanged, [&] { ++prompts; });
    session->connect();
    EXPECT_TRUE(waitUntil([&] { return session->state().is(Case::connected); }));
    // ssh is asked first which files it reads for this very connection.
    EXPECT_EQ(calls("settings-calls"),
              QStringList{"-G -o ServerAliveInterval=30 -o ServerAliveCountMax=3 -t tester@example.com"});
    // "-f" names the file and "-F" the host. At port 22 the host is written bare.
    EXPECT_EQ(calls("keygen-calls"), QStringList{"-f " + knownHostsPath() + " -F example.com"});
    EXPECT_TRUE(calls("keyscan-calls").isEmpty());
    EXPECT_EQ(prompts, 0);
    session->disconnect();
}

// ssh-keygen runs on each known-hosts file while the window goes on: a slow one (a large file of
// hashed names, a slow disk) never holds the event loop, and the session goes on when it answers.
TEST_F(HostKeyVerificationTest, SlowLookupsNeverHoldTheWindow)
{
    struct Lookup {
        const char *keygenStatus;
        int lookups; // one per file until one knows the host
        Case reached;
    };
    const Lookup lookups[] = {
        {"1", 2, Case::verifyingHostKey}, // known nowhere: scanned and offered
        {"0", 1, Case::connected},        // known in the first file
    };
    // Makes each ssh-keygen run slow, so a lookup that blocked the event loop would show as a long
    // gap between timer ticks.
    qputenv("FAKE_KEYGEN_DELAY", "1");
    // The first name has a blank, so it is quoted in the list ssh reports.
    qputenv("FAKE_SSH_KNOWN_HOSTS",
            ("\"" + record.filePath("first known hosts") + "\" " + record.filePath("second")).toUtf8());
    for (const Lookup &lookup : lookups) {
        SCOPED_TRACE(lookup.keygenStatus);
        // The old record is removed so that the lookup count covers this session only.
        QFile::remove(record.filePath("keygen-calls"));
        qputenv("FAKE_KEYGEN_STATUS", lookup.keygenStatus);
        auto session = makeSession(profileFor("example.com"));
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        QTimer tick;
        // The timer fires every 10 ms. longestGap keeps the longest time between two ticks, and
        // that time grows only while the loop is held.
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
        tick.start(10);
        sinceTick.start();
        session->connect();
        EXPECT_EQ(session->state(), SessionState::verifyingHostKey()) << "connect returns at once";
        ASSERT_TRUE(waitUntil([&] {
            return session->state().is(Case::connected) || session->hostKeyInfo().has_value() ||
                   session->state().is(Case::failed);
        }));
        tick.stop();
        EXPECT_TRUE(session->state().is(lookup.reached)) << session->state().displayText().toStdString();
        // With status 1 both files are looked up before the scan; with status 0 the lookup stops
        // at the first file.
        EXPECT_EQ(calls("keygen-calls").size(), lookup.lookups);
        EXPECT_LT(longestGap, 500) << "the event loop was held while ssh-keygen ran";
        session->disconnect();
    }
}

// Lookups name the target as known_hosts does: a bare host at port 22, otherwise "[host]:port".
// Scans pass -p only for other ports. The host name is used when it is set and the alias
// otherwise, so the alias-only case looks up "web1".
TEST_F(HostKeyVerificationTest, LookupAndScanNameThePortAndFallBackToTheAlias)
{
    struct Lookup {
        const char *alias;
        const char *hostname;
        int port;
        const char *target;
        const char *scan;
    };
    const Lookup lookups[] = {
        {"", "example.com", 22, "example.com", "-H example.com"},
        {"", "example.com", 2222, "[example.com]:2222", "-H -p 2222 example.com"},
        {"web1", "", 22, "web1", "-H web1"},
        {"web1", "10.0.0.5", 22, "10.0.0.5", "-H 10.0.0.5"},
    };
    for (const Lookup &lookup : lookups) {
        QFile::remove(record.filePath("keygen-calls"));
        QFile::remove(record.filePath("keyscan-calls"));
        auto session = sessionAwaitingDecision(
            std::make_shared<ServerProfile>("P", lookup.alias, lookup.hostname, lookup.port, "u"));
        EXPECT_EQ(calls("keygen-calls"), QStringList{"-f " + knownHostsPath() + " -F " + lookup.target});
        EXPECT_EQ(calls("keyscan-calls"), QStringList{lookup.scan});
        // The empty id is fine here because equality ignores it.
        EXPECT_EQ(*session->hostKeyInfo(), (HostKeyInfo{{},
                                                        lookup.hostname[0] ? lookup.hostname : lookup.alias,
                                                        lookup.port,
                                                        QString::fromUtf8(scannedKey)}));
        EXPECT_EQ(session->state(), SessionState::verifyingHostKey());
        session->disconnect();
    }
    EXPECT_EQ(sshLaunches(), 0);
}

// A failing status, output of blanks only, and empty output all count as a failed scan, and none
// of them leaves a key offered.
TEST_F(HostKeyVerificationTest, FailedOrBlankScanFailsTheSession)
{
    struct Scan {
        const char *status;
        const char *output;
    };
    for (const Scan &scan : {Scan{"1", scannedKey.constData()}, Scan{"0", " \n\t\r\n"}, Scan{"0", ""}}) {
        qputenv("FAKE_KEYSCAN_STATUS", scan.status);
        qputenv("FAKE_KEYSCAN_OUTPUT", scan.output);
        auto session = makeSession(profileFor("example.com"));
        session->connect();
        ASSERT_TRUE(waitUntil([&] { return session->state().is(Case::failed); }));
        EXPECT_EQ(session->state().displayText(), "Failed: Could not fetch host key for example.com");
        EXPECT_FALSE(session->hostKeyInfo().has_value());
    }
    EXPECT_EQ(sshLaunches(), 0);
}

// A scan that writes a lot to its error stream must still finish, so that stream has to be drained
// while the scan runs.
TEST_F(HostKeyVerificationTest, ChattyScanErrorStreamCannotStallTheScan)
{
    qputenv("FAKE_KEYSCAN_CHATTY", "1");
    auto session = sessionAwaitingDecision(profileFor("example.com"));
    EXPECT_TRUE(session->hostKeyInfo().has_value());
    session->disconnect();
}

TEST_F(HostKeyVerificationTest, TrustAppendsTheKeyAndLaunchesSshExactlyOnce)
{
    auto session = sessionAwaitingDecision(profileFor("example.com"));
    EXPECT_EQ(sshLaunches(), 0);
    session->connect(); // an attempt is under way: nothing happens
    EXPECT_EQ(calls("keyscan-calls").size(), 1);
    EXPECT_TRUE(session->hostKeyInfo().has_value());
    std::vector<SessionState> seen;
    // Records each state the session passes through after this point.
    QObject::connect(session.get(), &SSHSession::stateChanged, [&] { seen.push_back(session->state()); });

    session->trustHostKeyAndConnect();
    // Both states are reached before trustHostKeyAndConnect returns, since no waiting happens
    // between the call and this check.
    EXPECT_EQ(seen, (std::vector{SessionState::connecting(), SessionState::connected()}));
    EXPECT_FALSE(session->hostKeyInfo().has_value());
    EXPECT_EQ(knownHosts(), scannedKey);
    struct stat status {};
    ASSERT_EQ(::stat(knownHostsPath().toUtf8().constData(), &status), 0);
    // A known-hosts file made by trust is readable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Later answers to the same prompt change nothing.
    session->trustHostKeyAndConnect();
    session->rejectHostKey();
    // Clearing the offer after trust would count as a dismissal, but this prompt has already been
    // answered.
    session->setHostKeyInfo(std::nullopt);
    spinFor(100);
    EXPECT_TRUE(session->state().is(Case::connected));
    // The test waits for ssh's pid and then waits longer, so that a second launch would also be
    // counted.
    ASSERT_TRUE(waitForRecord("pids"));
    spinFor(100);
    EXPECT_EQ(sshLaunches(), 1);
    EXPECT_EQ(knownHosts(), scannedKey);
    session->disconnect();
}

TEST_F(HostKeyVerificationTest, KnownHostsThatIsAPipeIsNotReadAndTrustIsRefused)
{
    // ssh-keygen would wait on it for a writer, on the main thread.
    ASSERT_EQ(::mkfifo(knownHostsPath().toUtf8().constData(), 0600), 0);
    auto session = sessionAwaitingDecision(profileFor("example.com"));
    // ssh-keygen never ran on the pipe, so the lookup is skipped for a file that is not regular.
    EXPECT_TRUE(recorded("keygen-calls").isEmpty());
    session->trustHostKeyAndConnect();
    EXPECT_EQ(
        session->state(),
        SessionState::failed(knownHostsPath() +
                             " is not a regular file, so the key can’t be kept there. Replace it with a "
                             "regular file (or remove it) and try again."));
    EXPECT_TRUE(session->hostKeyInfo().has_value()); // still offered
    EXPECT_EQ(sshLaunches(), 0);
    session->disconnect();
}

// Three ways of saying no: the reject method, the two setters the prompt's Reject uses, and
// clearing the offer alone. All of them end in the same failure.
TEST_F(HostKeyVerificationTest, RejectOrDismissalFailsTheAttemptWithoutSsh)
{
    enum class Answer { rejectMethod, promptSetters, dismissal };
    for (Answer answer : {Answer::rejectMethod, Answer::promptSetters, Answer::dismissal}) {
        auto session = sessionAwaitingDecision(profileFor("example.com"));
        switch (answer) {
        case Answer::rejectMethod:
            session->rejectHostKey();
            break;
        case Answer::promptSetters: // what the prompt's Reject does
            session->setHostKeyInfo(std::nullopt);
            session->setState(SessionState::idle());
            break;
        // Clearing the offer without an answer is treated as a rejection.
        case Answer::dismissal:
            session->setHostKeyInfo(std::nullopt);
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return session->state().is(Case::failed); })) << int(answer);
        EXPECT_EQ(session->state().displayText(), "Failed: Host key for example.com was rejected");
        session->trustHostKeyAndConnect(); // too late
        EXPECT_TRUE(session->state().is(Case::failed));
        session->disconnect();
    }
    EXPECT_EQ(sshLaunches(), 0);
    // No session was opened, so nothing is recorded in the audit log.
    EXPECT_TRUE(audit.entries.empty()) << audit.actions().join(", ").toStdString();
    EXPECT_EQ(knownHosts(), "<missing>");
}

TEST_F(HostKeyVerificationTest, ClosingDuringTheWaitOrTheScanEndsTheAttempt)
{
    auto waiting = sessionAwaitingDecision(profileFor("example.com"));
    // Disconnecting while the key is offered withdraws the offer. The trust that follows is
    // ignored, as the final state check shows.
    waiting->disconnect();
    EXPECT_FALSE(waiting->hostKeyInfo().has_value());
    waiting->trustHostKeyAndConnect();

    // Delays the scan so that the disconnect lands while it is still running.
    qputenv("FAKE_KEYSCAN_DELAY", "0.5");
    auto scanning = makeSession(profileFor("example.com"));
    scanning->connect();
    ASSERT_TRUE(waitForRecord("keyscan-calls"));
    scanning->disconnect();
    auto destroyedWhileScanning = makeSession(profileFor("example.com"));
    destroyedWhileScanning->connect();
    // Destroying a session while its scan runs must neither crash nor start ssh when the scan
    // answers later.
    destroyedWhileScanning.reset();

    // Twenty connect/disconnect pairs back to back, each cancelling the scan it started.
    for (int cancelled = 0; cancelled < 20; ++cancelled) {
        scanning->connect();
        scanning->disconnect();
    }

    // A host the lookup will find known: an answer that came after the close would start ssh.
    qputenv("FAKE_KEYGEN_STATUS", "0");
    qputenv("FAKE_KEYGEN_DELAY", "0.3");
    QFile::remove(record.filePath("keygen-calls"));
    auto lookingUp = makeSession(profileFor("example.com"));
    lookingUp->connect();
    ASSERT_TRUE(waitForRecord("keygen-calls"));
    lookingUp->disconnect();
    auto destroyedWhileLookingUp = makeSession(profileFor("example.com"));
    destroyedWhileLookingUp->connect();
    // The second lookup must have started before its session is destroyed, or the destruction
    // would not happen mid-lookup.
    ASSERT_TRUE(waitUntil([&] { return calls("keygen-calls").size() == 2; }));
    destroyedWhileLookingUp.reset();

    // Gives the delayed tools time to answer, so that any answer acted on after the close would
    // have started ssh by now.
    spinFor(800);
    EXPECT_EQ(waiting->state(), SessionState::disconnected());
    EXPECT_EQ(scanning->state(), SessionState::disconnected());
    EXPECT_EQ(lookingUp->state(), SessionState::disconnected());
    EXPECT_FALSE(scanning->hostKeyInfo().has_value());
    EXPECT_EQ(sshLaunches(), 0);
    // Nothing was opened, so nothing is recorded as closed.
    EXPECT_TRUE(audit.entries.empty()) << audit.actions().join(", ").toStdString();
}

// openSession starts the attempt by itself. closeSession must end the wait for an answer rather
// than leave the offer pending.
TEST_F(HostKeyVerificationTest, ManagerClosingASessionEndsItsWait)
{
    SessionManager manager(configuration);
    auto session = manager.openSession(profileFor("example.com"));
    ASSERT_TRUE(waitUntil([&] { return session->hostKeyInfo().has_value(); }));
    manager.closeSession(session);
    spinFor(200);
    EXPECT_EQ(session->state(), SessionState::disconnected());
    EXPECT_EQ(sshLaunches(), 0);
}

// ~/.ssh is made a plain file, so the append fails with ENOTDIR and the key stays offered for a
// second answer.
TEST_F(HostKeyVerificationTest, FailedAppendKeepsTheKeyOfferedForAnotherAnswer)
{
    const QString sshDirectory = configuration.homeDirectory + "/.ssh";
    QDir(sshDirectory).removeRecursively();
    {
        QFile notADirectory(sshDirectory);
        ASSERT_TRUE(notADirectory.open(QIODevice::WriteOnly));
    }
    auto session = sessionAwaitingDecision(profileFor("example.com"));
    session->trustHostKeyAndConnect();
    EXPECT_EQ(session->state(), SessionState::failed(knownHostsPath() + ": Not a directory"));
    EXPECT_TRUE(session->hostKeyInfo().has_value());
    EXPECT_EQ(sshLaunches(), 0);

    // Once ~/.ssh is gone, the same answer creates the folder and connects.
    ASSERT_TRUE(QFile::remove(sshDirectory)); // no ~/.ssh at all: the answer makes it
    session->trustHostKeyAndConnect();
    EXPECT_TRUE(session->state().is(Case::connected));
    EXPECT_TRUE(QFileInfo(sshDirectory).isDir());
    session->disconnect();
}

// ssh's home comes from the password database, not from the test: here it is made an empty
// folder for one child process alone (a private mount namespace), so a first trust runs as a
// user's who never ran ssh, through every call that looks the home up.
TEST_F(HostKeyVerificationTest, FirstTrustInASystemHomeWithoutSshMakesItPrivateAndConnects)
{
    // unshare -m needs privileges or user namespaces, so the test is skipped where a private mount
    // namespace can't be made.
    if (QProcess::execute("unshare", {"-m", "true"}) != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    // The threadsafe style runs the death test in a freshly started process, so the namespace and
    // mounts stay in that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto firstTrust = [this] {
        const QByteArray home = QFile::encodeName(sshUserHome());
        // A new mount namespace, all mounts made private so nothing spreads out of it, then an
        // empty tmpfs over the home from the password database.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", home.constData(), "tmpfs", 0, "mode=0755") != 0) {
            // Exit code 2 keeps a failed setup apart from a failed check, which exits with 1.
            std::_Exit(2);
        }
        const QString knownHosts = QFile::decodeName(home) + "/.ssh/known_hosts";
        qputenv("FAKE_SSH_KNOWN_HOSTS", QFile::encodeName(knownHosts));
        // With no home given, the session has to look the home up itself, as a real user's session
        // would.
        configuration.homeDirectory.clear();
        auto session = sessionAwaitingDecision(profileFor("example.com"));
        session->trustHostKeyAndConnect();
        const bool connected = session->state().is(Case::connected);
        session->disconnect();
        struct stat status {};
        const bool privateFolder = ::stat((home + "/.ssh").constData(), &status) == 0 &&
                                   S_ISDIR(status.st_mode) && (status.st_mode & 0777) == 0700;
        QFile file(knownHosts);
        const bool appended = file.open(QIODevice::ReadOnly) && file.readAll() == scannedKey;
        // Printed so that a nonzero exit shows the final state and which of the three checks
        // failed.
        std::fprintf(stderr, "%s|%d|%d|%d\n", qPrintable(session->state().displayText()), connected,
                     privateFolder, appended);
        // _Exit skips destructors and atexit handlers in the child.
        std::_Exit(connected && privateFolder && appended ? 0 : 1);
    };
    EXPECT_EXIT(firstTrust(), ::testing::ExitedWithCode(0), "");
}

// A known-hosts file that ssh names in bytes that are not UTF-8 (a home like /home/caf\xe9) would be
// looked up at another path, and a known host taken for unknown: the attempt fails with the
// reason instead, before any scan or offer.
TEST_F(HostKeyVerificationTest, KnownHostsNamedInBytesThatAreNotUtf8FailTheAttemptWithTheReason)
{
    // A byte that is not valid UTF-8 on its own, placed in the name of a folder ssh reports.
    const QByteArray home = QFile::encodeName(record.path()) + "/caf\xe9";
    qputenv("FAKE_SSH_KNOWN_HOSTS", home + "/.ssh/known_hosts");
    auto session = makeSession(profileFor("example.com"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state().is(Case::failed); }));
    // The message shows the stray byte escaped as \xe9, and nothing was scanned or offered.
    EXPECT_EQ(
        session->state(),
        SessionState::failed("ssh keeps known host keys in " + record.path() +
                             "/caf\\xe9/.ssh/known_hosts, a name that is not UTF-8 text, so Calvero can’t "
                             "look up or keep this server’s key there. Rename the folder, or name another "
                             "file with UserKnownHostsFile in your ssh configuration."));
    EXPECT_FALSE(session->hostKeyInfo().has_value());
    EXPECT_TRUE(calls("keyscan-calls").isEmpty());
    EXPECT_EQ(sshLaunches(), 0);
}

// Names that begin with "-", or that contain commas, blanks, quotes or control characters, are
// refused for the host name and for the alias, before any tool runs.
TEST_F(HostKeyVerificationTest, HostsTheToolsWouldMisreadOrSplitNeverReachThem)
{
    // ssh-keyscan splits at blanks and commas: the key scanned from the first name would be
    // recorded under the second too.
    const struct {
        const char *alias;
        const char *hostname;
        const char *message;
    } cases[] = {
        {"", "-oProxyCommand=touch /tmp/calvero-pwned",
         "The host name can’t begin with “-”: ssh would read it as an option."},
        {"", "-p", "The host name can’t begin with “-”: ssh would read it as an option."},
        {"", "127.0.0.1,evil.example", "The host name can’t contain “,”: ssh refuses it."},
        {"", "127.0.0.1 evil.example", "The host name can’t contain blanks: ssh refuses it."},
        {"", "h\x1b]0;x\x07", "The host name can’t contain control characters: ssh refuses it."},
        {"db,evil.example", "", "The SSH alias can’t contain “,”: ssh refuses it."},
        {"db", "\"a b\"", "The host name can’t contain “\"”: ssh refuses it."},
    };
    for (const auto &c : cases) {
        auto session = makeSession(std::make_shared<ServerProfile>("Evil", QString::fromUtf8(c.alias),
                                                                   QString::fromUtf8(c.hostname)));
        session->connect();
        // There is no wait here: the failure is set within connect itself.
        EXPECT_EQ(session->state(), SessionState::failed(QString::fromUtf8(c.message))) << c.hostname;
    }
    EXPECT_TRUE(recorded("keygen-calls").isEmpty());
    EXPECT_TRUE(recorded("keyscan-calls").isEmpty());
    EXPECT_EQ(sshLaunches(), 0);
}

// ssh-keygen runs on each named file in order, and a trusted key goes only to the first one. The
// second file is not created, and the default file is not touched.
TEST_F(HostKeyVerificationTest, EveryFileSshNamesIsLookedUpAndATrustedKeyGoesToTheFirst)
{
    const QString first = record.filePath("first known hosts");
    const QString second = record.filePath("second");
    qputenv("FAKE_SSH_KNOWN_HOSTS", ("\"" + first + "\" " + second).toUtf8());
    auto session = sessionAwaitingDecision(profileFor("example.com"));
    EXPECT_EQ(calls("keygen-calls"),
              QStringList({"-f " + first + " -F example.com", "-f " + second + " -F example.com"}));
    session->trustHostKeyAndConnect();
    EXPECT_TRUE(session->state().is(Case::connected));
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), scannedKey);
    EXPECT_FALSE(QFileInfo::exists(second));
    EXPECT_EQ(knownHosts(), "<missing>"); // not the default file either
    session->disconnect();

    // ssh keeps no file: nothing is known, and a key cannot be kept.
    qputenv("FAKE_SSH_KNOWN_HOSTS", "none");
    QFile::remove(record.filePath("keygen-calls"));
    auto keepsNone = sessionAwaitingDecision(profileFor("example.com"));
    EXPECT_TRUE(calls("keygen-calls").isEmpty());
    keepsNone->trustHostKeyAndConnect();
    EXPECT_EQ(
        keepsNone->state(),
        SessionState::failed("ssh is set to keep no known-hosts file (UserKnownHostsFile none), so the key "
                             "can’t be kept. Name a file in your ssh configuration and try again."));
    keepsNone->disconnect();
}

// ssh's complaint is passed on whole, after a fixed opening, with the ESC byte escaped. No lookup
// or scan follows.
TEST_F(HostKeyVerificationTest, SettingsSshRefusesFailTheAttemptWithItsWordsBeforeAnyLookup)
{
    qputenv("FAKE_SSH_SETTINGS_ERROR", "/home/u/.ssh/config line 2: Bad port 'abc'.\x1b[31m\n"
                                       "/home/u/.ssh/config: terminating, 1 bad configuration options");
    auto session = makeSession(profileFor("example.com"));
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->state().is(Case::failed); }));
    EXPECT_EQ(
        session->state().message(),
        "ssh could not tell which settings it would use for this server: /home/u/.ssh/config line 2: Bad "
        "port 'abc'.\\x1b[31m\n/home/u/.ssh/config: terminating, 1 bad configuration options");
    EXPECT_TRUE(recorded("keygen-calls").isEmpty());
    EXPECT_TRUE(recorded("keyscan-calls").isEmpty());
    EXPECT_EQ(sshLaunches(), 0);
}

// A temporary home with an empty .ssh, and a verifier that uses the real ssh-keygen with that
// home.
class KnownHostsAppendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(home.filePath(".ssh"))); }

    QString path() const { return home.filePath(".ssh/known_hosts"); }

    void write(const QByteArray &bytes) const
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray read() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir home;
    // Declared after home, so it is built after home and can use home's path.
    HostKeyVerifier verifier{defaultSshKeygenPath(), home.path()};
};

// A missing final newline is added before the key, and bytes that are not UTF-8 are kept as they
// are. The last case leaves notUtf8 in the file, and the two calls after the loop build on it.
TEST_F(KnownHostsAppendTest, AppendsAfterALineBreakAndKeepsEveryExistingByte)
{
    struct Append {
        const char *name;
        std::optional<QByteArray> before;
        QByteArray after;
    };
    const QByteArray notUtf8 = "old\xff\xfe host ssh-rsa AAAA\n";
    const Append appends[] = {
        {"missing file", std::nullopt, "key\n"},
        {"empty file", QByteArray(), "key\n"},
        {"no final newline", "a b c", "a b c\nkey\n"},
        {"final newline", "a b c\n", "a b c\nkey\n"},
        {"line that is not UTF-8", notUtf8, notUtf8 + "key\n"},
    };
    for (const Append &append : appends) {
        QFile::remove(path());
        if (append.before) {
            write(*append.before);
        }
        EXPECT_FALSE(verifier.appendToKnownHosts("key\n").has_value()) << append.name;
        EXPECT_EQ(read(), append.after) << append.name;
    }
    // An empty key adds nothing, not even a line break.
    EXPECT_FALSE(verifier.appendToKnownHosts("").has_value());           // nothing to add
    // A key without a final newline gets one, so the file reads notUtf8, "key\n", "two\nlines\n".
    EXPECT_FALSE(verifier.appendToKnownHosts("two\nlines").has_value()); // ended for it
    EXPECT_EQ(read(), notUtf8 + "key\ntwo\nlines\n");
}

// Sets the process's file-creation mask while it lives.
class FileCreationMask {
public:
    explicit FileCreationMask(mode_t mask)
        : saved_(::umask(mask))
    {
    }
    ~FileCreationMask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// 07777 keeps the setuid, setgid and sticky bits, so any extra bit would fail the comparison. A
// path that can't be stat'ed gives 0.
mode_t permissionsOf(const QString &path)
{
    struct stat status {};
    return ::stat(path.toUtf8().constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// With mask 022 a new folder would normally be 0755, so a result of 0700 shows the verifier asks
// for a private folder. A folder that already exists keeps its mode.
TEST_F(KnownHostsAppendTest, MissingSshDirectoryIsMadePrivateAndAnExistingOneKeepsItsMode)
{
    const QString sshDirectory = home.filePath(".ssh");
    const FileCreationMask mask(022);
    struct Case {
        const char *name;
        std::optional<mode_t> existing;
        mode_t after;
    };
    for (const Case &c : {Case{"missing", std::nullopt, 0700}, Case{"open to all", 0755, 0755},
                          Case{"private", 0700, 0700}, Case{"group may enter", 0710, 0710}}) {
        QDir(sshDirectory).removeRecursively();
        if (c.existing) {
            ASSERT_EQ(::mkdir(sshDirectory.toUtf8().constData(), *c.existing), 0) << c.name;
            // chmod sets the mode exactly, whatever the mask did to mkdir's mode.
            ASSERT_EQ(::chmod(sshDirectory.toUtf8().constData(), *c.existing), 0) << c.name;
        }
        EXPECT_FALSE(verifier.appendToKnownHosts("key\n").has_value()) << c.name;
        EXPECT_EQ(read(), "key\n") << c.name;
        EXPECT_EQ(permissionsOf(sshDirectory), c.after) << c.name;
    }
}

TEST_F(KnownHostsAppendTest, KnownHostsThatIsNoRegularFileIsRefusedAndLeftAsItIs)
{
    // Each is made in place of ~/.ssh/known_hosts; the key would be lost in any of them.
    const QString fifo = home.filePath("pipe");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    const struct {
        const char *name;
        std::function<bool(const QString &)> make;
    } cases[] = {
        {"link to /dev/null", [](const QString &path) { return QFile::link("/dev/null", path); }},
        {"link to a pipe", [&](const QString &path) { return QFile::link(fifo, path); }},
        {"pipe", [](const QString &path) { return ::mkfifo(path.toUtf8().constData(), 0600) == 0; }},
        {"directory", [](const QString &path) { return QDir().mkdir(path); }},
        {"link to a directory", [&](const QString &path) { return QFile::link(home.path(), path); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // remove clears a file or a link, and rmdir clears the directory case. Each fails
        // harmlessly where it does not apply.
        QFile::remove(path());
        QDir().rmdir(path());
        ASSERT_TRUE(c.make(path()));
        const QFileInfo before(path());
        EXPECT_EQ(verifier.appendToKnownHosts("key\n"),
                  path() + " is not a regular file, so the key can’t be kept there. Replace it with a "
                           "regular file (or remove it) and try again.");
        const QFileInfo after(path());
        // The link or directory is left where it was, not replaced by a regular file.
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
    }
    EXPECT_FALSE(QFileInfo::exists(home.filePath("key"))); // nothing written beside them either
}

TEST(SSHClientSettings, KnownHostsFilesAreTheOnesSshNamesWhateverHomeSays)
{
    // ssh takes its home from the password database; a changed $HOME must not make keys be looked
    // up in, or trusted keys go to, a file it never reads.
    QTemporaryDir elsewhere;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", elsewhere.path().toUtf8());
    // "-F /dev/null" reads no configuration, so ssh reports its defaults. The .invalid name never
    // resolves, and -G does not connect.
    SSHClientSettings settings(defaultSshPath(), {"-F", "/dev/null", "calvero.invalid"});
    bool finished = false;
    QObject::connect(&settings, &SSHClientSettings::finished, [&] { finished = true; });
    EXPECT_TRUE(waitUntil([&] { return finished; }, 10000));
    // HOME is restored before the checks, so a failing assertion can't leave it changed.
    qputenv("HOME", savedHome);
    // The directory the verifier uses when given no home, which is taken from the password
    // database.
    const QString sshDirectory = HostKeyVerifier(defaultSshKeygenPath(), QString()).sshDirectoryPath();
    // ssh's default user files are known_hosts and known_hosts2.
    EXPECT_EQ(settings.knownHostsFiles(),
              QStringList({sshDirectory + "/known_hosts", sshDirectory + "/known_hosts2"}));
    EXPECT_FALSE(sshDirectory.startsWith(elsewhere.path()));
}

// knownHostsFilesIn reads ssh -G output. "~" is left unexpanded, and the name with a blank is kept
// whole whether it is quoted or printed bare. "none" gives an empty list, while a missing line
// gives nullopt, so "keeps no file" is kept apart from "not stated".
TEST(SSHClientSettings, KnownHostsLineIsSplitIntoTheFilesSshReads)
{
    const struct {
        const char *name;
        QByteArray settings;
        std::optional<QStringList> files;
    } cases[] = {
        {"one", "user u\nuserknownhostsfile /h/.ssh/known_hosts\nport 22\n",
         QStringList{"/h/.ssh/known_hosts"}},
        {"several", "userknownhostsfile /a/kh ~/kh2 /c/kh3\n", QStringList{"/a/kh", "~/kh2", "/c/kh3"}},
        {"a name with a blank, printed bare", "userknownhostsfile /a/kh /tmp/a b/kh2\n",
         QStringList{"/a/kh", "/tmp/a b/kh2"}},
        {"a name with a blank, quoted", "userknownhostsfile \"/tmp/a b/kh\" /c\n",
         QStringList{"/tmp/a b/kh", "/c"}},
        {"none", "userknownhostsfile none\n", QStringList()},
        {"no such line", "user u\nglobalknownhostsfile /etc/ssh/ssh_known_hosts\n", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SSHClientSettings::knownHostsFilesIn(c.settings), c.files) << c.name;
    }
}

// A missing home is not created, and the error names the .ssh folder inside it.
TEST_F(KnownHostsAppendTest, MissingHomeIsNotMadeAndTheErrorNamesTheSshDirectory)
{
    const HostKeyVerifier nowhere{defaultSshKeygenPath(), home.filePath("gone")};
    EXPECT_EQ(nowhere.appendToKnownHosts("key\n"),
              home.filePath("gone/.ssh") + ": No such file or directory");
    EXPECT_FALSE(QFileInfo::exists(home.filePath("gone")));
}

// Holds the process's file-size limit low while it lives; writes past it fail with EFBIG
// instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved_;
        // Only the soft limit is lowered, so the destructor can raise it back.
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    struct rlimit saved_ {};
    void (*previousHandler_)(int) = nullptr;
};

// The limit is the file's size plus room, and the block is 301 bytes. A room of 40 lets part of it
// through, 0 lets nothing through, and 1 fits only the line break added after "a b c". In every
// case the file must be left exactly as it was.
TEST_F(KnownHostsAppendTest, WriteThatFailsPartWayLeavesTheFileAsItWas)
{
    const QByteArray block = QByteArray(300, 'k') + "\n";
    struct Case {
        const char *name;
        QByteArray before;
        qsizetype room; // bytes the limit lets through
    };
    for (const Case &c : {Case{"short write", "a b c\n", 40}, Case{"no room at all", "a b c\n", 0},
                          Case{"only the line break fits", "a b c", 1}}) {
        write(c.before);
        std::optional<QString> error;
        {
            // The limit is lifted at the end of this scope, before the file is read.
            const FileSizeLimit limit(rlim_t(c.before.size() + c.room));
            error = verifier.appendToKnownHosts(QString::fromLatin1(block));
        }
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_TRUE(error->startsWith(path() + ": ")) << c.name << ": " << error->toStdString();
        EXPECT_EQ(read(), c.before) << c.name;
    }
}

// Eight threads spin until all are ready, then append at once to a file that lacks its final
// newline. This is repeated for twenty rounds.
TEST_F(KnownHostsAppendTest, AppendsAtTheSameTimeKeepEveryLineWhole)
{
    constexpr int writers = 8;
    for (int round = 0; round < 20; ++round) {
        write("a b c"); // the first line break is decided by whoever comes first
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < writers; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < writers) {
                }
                EXPECT_FALSE(verifier.appendToKnownHosts(QStringLiteral("key%1\n").arg(i)).has_value());
            });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        const QList<QByteArray> lines = read().split('\n');
        ASSERT_EQ(lines.size(), writers + 2) << "round " << round; // the last piece follows the final break
        EXPECT_EQ(lines.first(), "a b c");
        EXPECT_EQ(lines.last(), "");
        QSet<QByteArray> keys;
        for (qsizetype i = 1; i <= writers; ++i) {
            keys.insert(lines[i]);
        }
        EXPECT_EQ(keys.size(), writers) << read().toStdString();
        // An empty line would mean two writers each added the missing line break.
        EXPECT_FALSE(keys.contains(QByteArray())) << read().toStdString();
    }
}

// The link stays a link, and the target keeps its mode 0644 rather than being set to 0600.
TEST_F(KnownHostsAppendTest, SymlinkAndModeOfTheFileStay)
{
    const QString target = home.filePath("real_known_hosts");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first\n");
    }
    ASSERT_EQ(::chmod(target.toUtf8().constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(target, path()));
    EXPECT_FALSE(verifier.appendToKnownHosts("key\n").has_value());
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(read(), "first\nkey\n");
    struct stat status {};
    ASSERT_EQ(::stat(target.toUtf8().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(KnownHostsAppendTest, RealSshKeygenFindsAnAppendedKey)
{
    const QByteArray line = "[127.0.0.1]:2222 ssh-ed25519 "
                            "AAAAC3NzaC1lZDI1NTE5AAAAIBFdKMq3jCWo8ZQ1HBY0pxgbU2jUqTYJR2i3JC0/8vuf\n";
    // The real ssh-keygen matches the bracketed line only for port 2222, so the same host at port
    // 22 stays unknown.
    EXPECT_FALSE(isHostKnown(verifier, "127.0.0.1", 2222));
    ASSERT_FALSE(verifier.appendToKnownHosts(line).has_value());
    EXPECT_TRUE(isHostKnown(verifier, "127.0.0.1", 2222));
    EXPECT_FALSE(isHostKnown(verifier, "127.0.0.1", 22));
}

} // namespace
} // namespace corvane
