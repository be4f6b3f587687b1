/*
 * End-to-end tests of SSHSession against a real loopback sshd reached through real ssh, covering
 * host-key trust, terminal size, remote output that quotes ssh's changed-key warning, and a banner
 * that does the same. Each test starts a LoopbackSshd, builds sessions from configurationFor and
 * loopbackProfile, and drives them with waitUntil while the event loop turns. Sessions are
 * disconnected and destroyed, and the server stopped, before the last check that no child
 * processes remain. The host-key tests either trust the key up front with trustHostKey or leave it
 * unknown so that the session reports hostKeyInfo and waits for trustHostKeyAndConnect.
 */
#include "LoopbackSshd.h"
#include "SessionTestSupport.h"
#include "corvane/session/HostKeyVerifier.h"

#include <QFileInfo>

namespace corvane {
namespace {

using namespace corvane::testing;

// Sessions reach the loopback server through its ssh wrapper, with its home directory.
SSHSessionConfiguration configurationFor(LoopbackSshd &sshd, RecordingAuditSink &audit)
{
    // Only ssh, home and audit sink are set; every other field, including the keygen and keyscan
    // paths, keeps the configuration's default.
    SSHSessionConfiguration configuration;
    configuration.sshPath = sshd.sshWrapper();
    configuration.homeDirectory = sshd.homeDirectory();
    configuration.auditSink = &audit;
    return configuration;
}

std::shared_ptr<ServerProfile> loopbackProfile(LoopbackSshd &sshd)
{
    auto profile =
        std::make_shared<ServerProfile>("Loopback", "", "127.0.0.1", sshd.port(), LoopbackSshd::userName());
    // The client key is the identity offered; the test config below sets IdentitiesOnly, so ssh
    // offers no other key.
    profile->setPreferredIdentity(sshd.clientKey());
    return profile;
}

// Restores $HOME when it goes.
class HomeElsewhere {
public:
    HomeElsewhere()
        : saved_(qgetenv("HOME"))
    {
        // directory_ is declared before saved_, so the temporary directory already exists when its
        // path is exported here.
        qputenv("HOME", directory_.path().toUtf8());
    }
    ~HomeElsewhere() { qputenv("HOME", saved_); }

private:
    // Destroyed after the destructor body has put the old $HOME back, so $HOME never points at a
    // removed directory while this object lives.
    QTemporaryDir directory_;
    QByteArray saved_;
};

// With $HOME moved elsewhere, only the ssh_config written here tells ssh where its known-hosts
// files are, so the session must look keys up and store them in those files rather than anywhere
// it derives from a home directory.
TEST(SshdEndToEnd, HostKeysAreLookedUpAndKeptInTheFilesSshsConfigNamesWhateverHomeSays)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    QTemporaryDir files;
    const QString first = files.filePath("first_known_hosts");
    const QString second = files.filePath("second_known_hosts");
    {
        QFile config(files.filePath("ssh_config"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // GlobalKnownHostsFile /dev/null leaves the two user files as the only source of trusted
        // keys, and BatchMode stops ssh from asking anything itself.
        config.write(
            QStringLiteral("UserKnownHostsFile %1 %2\nGlobalKnownHostsFile /dev/null\n"
                           "StrictHostKeyChecking yes\nBatchMode yes\nIdentitiesOnly yes\nLogLevel ERROR\n")
                .arg(first, second)
                .toUtf8());
        QFile wrapper(files.filePath("ssh"));
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
        // The wrapper passes every argument through to the system ssh, adding -F so that this
        // config is read instead of any per-user config.
        wrapper.write(QStringLiteral("#!/bin/sh\nexec '%1' -F '%2' \"$@\"\n")
                          .arg(defaultSshPath(), config.fileName())
                          .toUtf8());
        // Owner execute permission is needed for the session to run the script as its ssh.
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Set only after the files exist and the configuration is built, so configurationFor still
    // takes the loopback server's own home directory.
    const HomeElsewhere home;
    RecordingAuditSink audit;
    SSHSessionConfiguration configuration = configurationFor(sshd, audit);
    configuration.sshPath = files.filePath("ssh");

    // A key ssh trusts from the second file is known: no question, and ssh takes it.
    {
        QFile known(second);
        ASSERT_TRUE(known.open(QIODevice::WriteOnly));
        known.write(sshd.knownHostsLine());
    }
    auto output = std::make_shared<RecordingOutputSink>();
    auto session = std::make_unique<SSHSession>(loopbackProfile(sshd), configuration);
    session->setTerminalView(output);
    int prompts = 0;
    // Counts emissions of hostKeyInfoChanged; zero means the session never stopped to ask about
    // the key.
    QObject::connect(session.get(), &SSHSession::hostKeyInfoChanged, [&] { ++prompts; });
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return !output->bytes.isEmpty(); }, 20000))
        << session->state().displayText().toStdString();
    EXPECT_TRUE(session->state().is(SessionState::Case::connected));
    EXPECT_EQ(prompts, 0);
    session->disconnect();

    // Unknown to every file: the trusted key goes to the first, where ssh finds it.
    ASSERT_TRUE(QFile::remove(second));
    output = std::make_shared<RecordingOutputSink>();
    session = std::make_unique<SSHSession>(loopbackProfile(sshd), configuration);
    session->setTerminalView(output);
    session->connect();
    ASSERT_TRUE(waitUntil([&] { return session->hostKeyInfo().has_value(); }, 20000))
        << session->state().displayText().toStdString();
    session->trustHostKeyAndConnect();
    ASSERT_TRUE(waitUntil([&] { return !output->bytes.isEmpty(); }, 20000))
        << session->state().displayText().toStdString();
    EXPECT_TRUE(session->state().is(SessionState::Case::connected));
    EXPECT_TRUE(QFileInfo(first).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(second));
    // The key went to the file the config names first, not to the second file and not to the
    // known-hosts file in the server's home directory.
    EXPECT_FALSE(QFileInfo::exists(sshd.knownHostsFile()));
    session->disconnect();
    session.reset();
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

TEST(SshdEndToEnd, SessionRunsARemoteShellOnATerminalOfTheSetSize)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.trustHostKey());
    // Taken before any session exists; once the session below is destroyed the process must hold
    // exactly these descriptors again.
    const std::map<int, QString> before = openDescriptors();

    RecordingAuditSink audit;
    const SSHSessionConfiguration configuration = configurationFor(sshd, audit);
    auto profile = loopbackProfile(sshd);
    auto output = std::make_shared<RecordingOutputSink>();
    {
        SSHSession session(profile, configuration);
        session.setTerminalView(output);
        // Set before connect, as rows then columns; stty size prints "rows columns", giving "33
        // 101".
        session.setWindowSize(33, 101);
        session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state() == SessionState::connected(); }, 20000))
            << session.state().displayText().toStdString();

        // Any output is the remote shell's prompt; sending earlier could race the shell's start.
        ASSERT_TRUE(waitUntil([&] { return !output->bytes.isEmpty(); })); // the remote shell's prompt
        session.send("printf 'SIZE-IS-%s\\n' \"$(stty size)\"\n");
        ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("SIZE-IS-33 101"); }))
            << output->bytes.toStdString();
        EXPECT_TRUE(session.state().is(SessionState::Case::connected));

        session.disconnect();
        EXPECT_EQ(session.state(), SessionState::disconnected());
        // The server is this process's only child once the session's ssh has exited.
        EXPECT_TRUE(waitUntil([] { return childProcessIds().size() == 1; })); // only sshd is left
    }
    EXPECT_EQ(openDescriptors(), before);
    // Exactly one opening entry, naming the host, and one closing entry, in that order.
    EXPECT_EQ(audit.actions(), (QStringList{"SSH connection opened to 127.0.0.1", "SSH connection closed"}));
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

TEST(SshdEndToEnd, ChangedKeyPhrasePrintedOrEchoedOnTheRemoteSideKeepsTheSession)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.trustHostKey());
    RecordingAuditSink audit;
    auto output = std::make_shared<RecordingOutputSink>();
    SSHSession session(loopbackProfile(sshd), configurationFor(sshd, audit));
    session.setTerminalView(output);
    session.connect();
    ASSERT_TRUE(waitUntil([&] { return session.state() == SessionState::connected(); }, 20000))
        << session.state().displayText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !output->bytes.isEmpty(); }));

    // The typed command does not hold the phrase whole; only printf's output does, so the phrase
    // reaches the session as program output.
    session.send("printf 'REMOTE HOST %s HAS CHANGED\\n' IDENTIFICATION\n");     // a program's output
    session.send("printf 'REMOTE HOST %s HAS CHANGED\\n' IDENTIFICATION >&2\n"); // its error output
    // The shell's ':' does nothing, so here only the echo of the typed line carries the phrase.
    session.send(": REMOTE HOST IDENTIFICATION HAS CHANGED\n");                  // the echo of what is typed
    // The shell runs the lines in order, so once this marker appears, the output of the three
    // lines above has been seen.
    session.send("printf 'E2E-%s\\n' answered\n");
    ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("E2E-answered"); }))
        << output->bytes.toStdString();
    EXPECT_TRUE(session.state().is(SessionState::Case::connected))
        << session.state().displayText().toStdString();
    // Three copies: standard output, error output and the echo.
    EXPECT_GE(output->bytes.count("REMOTE HOST IDENTIFICATION HAS CHANGED"), 3)
        << output->bytes.toStdString();
    session.disconnect();
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

TEST(SshdEndToEnd, UnknownKeyIsScannedTrustedAndFoundAndAChangedKeyFailsTheSession)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    RecordingAuditSink audit;
    // configurationFor leaves the keygen and keyscan paths at their defaults, so the real tools
    // scan the key and look it up.
    const SSHSessionConfiguration configuration = configurationFor(sshd, audit); // real keygen, keyscan
    auto profile = loopbackProfile(sshd);
    // An independent lookup into the file the sessions write to, to check that trust really stores
    // the key there.
    HostKeyVerifier keygen(defaultSshKeygenPath(), QString());
    keygen.setKnownHostsFiles({sshd.knownHostsFile()});
    // Proves a live shell: a command sent gets its expanded output back, which the literal typed
    // text does not contain.
    auto shellAnswers = [](SSHSession &session, RecordingOutputSink &output) {
        session.send("printf 'E2E-%s\\n' answered\n");
        return waitUntil([&] { return output.bytes.contains("E2E-answered"); });
    };

    {
        auto output = std::make_shared<RecordingOutputSink>();
        SSHSession first(profile, configuration);
        first.setTerminalView(output);
        first.connect();
        ASSERT_TRUE(waitUntil([&] { return first.hostKeyInfo().has_value(); }))
            << first.state().displayText().toStdString();
        EXPECT_EQ(first.state(), SessionState::verifyingHostKey());
        EXPECT_EQ(first.hostKeyInfo()->host, "127.0.0.1");
        EXPECT_EQ(first.hostKeyInfo()->port, sshd.port());
        EXPECT_FALSE(isHostKnown(keygen, "127.0.0.1", sshd.port()));

        first.trustHostKeyAndConnect();
        ASSERT_TRUE(waitUntil([&] { return first.state() == SessionState::connected(); }, 20000))
            << first.state().displayText().toStdString();
        EXPECT_TRUE(isHostKnown(keygen, "127.0.0.1", sshd.port()));
        EXPECT_TRUE(shellAnswers(first, *output)) << output->bytes.toStdString();
        first.disconnect();
    }
    {
        auto output = std::make_shared<RecordingOutputSink>();
        SSHSession second(profile, configuration);
        second.setTerminalView(output);
        int prompts = 0;
        // Counted to show that the key stored by the first session is found, so the second session
        // never asks.
        QObject::connect(&second, &SSHSession::hostKeyInfoChanged, [&] { ++prompts; });
        second.connect();
        ASSERT_TRUE(waitUntil([&] { return second.state() == SessionState::connected(); }, 20000));
        EXPECT_TRUE(shellAnswers(second, *output)) << output->bytes.toStdString();
        EXPECT_EQ(prompts, 0);
        second.disconnect();
    }
    // From here the server presents a key other than the trusted one.
    ASSERT_TRUE(sshd.changeHostKey());
    {
        auto output = std::make_shared<RecordingOutputSink>();
        SSHSession third(profile, configuration);
        third.setTerminalView(output);
        third.connect();
        ASSERT_TRUE(waitUntil([&] { return third.state().is(SessionState::Case::failed); }))
            << third.state().displayText().toStdString();
        EXPECT_EQ(third.state().message(),
                  QString::fromUtf8("Host key changed \u2014 connection blocked for security"));
        // The session fails with its own message; ssh's warning text is not passed on to the
        // terminal view.
        EXPECT_FALSE(output->bytes.contains("REMOTE HOST IDENTIFICATION")) << output->bytes.toStdString();
    }
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

TEST(SshdEndToEnd, BannerQuotingAChangedKeyIsShownAndConnectsWhileAChangedKeyStillBlocks)
{
    // The banner quotes ssh's changed-key warning and its failure line, to show that such text in
    // a banner alone neither blocks nor fails a session whose key is trusted.
    const QByteArray banner = "Notice: if ssh says WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\n"
                              "Host key verification failed.\n"
                              "call the help desk before you edit known_hosts.\n";
    LoopbackSshd sshd(banner);
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.trustHostKey());
    RecordingAuditSink audit;
    const SSHSessionConfiguration configuration = configurationFor(sshd, audit);
    {
        auto output = std::make_shared<RecordingOutputSink>();
        SSHSession session(loopbackProfile(sshd), configuration);
        session.setTerminalView(output);
        session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state() == SessionState::connected(); }, 20000))
            << session.state().displayText().toStdString();
        QByteArray shownBanner = banner;
        // The banner reaches the view with CRLF line endings, so the comparison uses the same
        // endings.
        shownBanner.replace("\n", "\r\n");
        ASSERT_TRUE(waitUntil([&] { return output->bytes.contains(shownBanner); }))
            << output->bytes.toStdString();
        session.send("printf 'E2E-%s\\n' answered\n");
        ASSERT_TRUE(waitUntil([&] { return output->bytes.contains("E2E-answered"); }))
            << output->bytes.toStdString();
        EXPECT_TRUE(session.state().is(SessionState::Case::connected))
            << session.state().displayText().toStdString();
        session.disconnect();
    }
    ASSERT_TRUE(sshd.changeHostKey());
    {
        auto output = std::make_shared<RecordingOutputSink>();
        SSHSession session(loopbackProfile(sshd), configuration);
        session.setTerminalView(output);
        session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state().is(SessionState::Case::failed); }))
            << session.state().displayText().toStdString();
        EXPECT_EQ(session.state().message(),
                  QString::fromUtf8("Host key changed \u2014 connection blocked for security"));
        EXPECT_FALSE(output->bytes.contains("REMOTE HOST IDENTIFICATION")) << output->bytes.toStdString();
        // Once the key has changed, not even the banner is shown; none of its text reaches the
        // view.
        EXPECT_FALSE(output->bytes.contains("help desk")) << output->bytes.toStdString();
    }
    sshd.stop();
    EXPECT_TRUE(noChildrenLeft());
}

} // namespace
} // namespace corvane
