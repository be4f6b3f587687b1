/*
 * Tests ChangedHostKeyRefusal, which is fed ssh's error output piece by piece and told of any
 * output on the terminal. It counts a refusal only when the changed-key warning was seen, the last
 * whole line on the error output is exactly "Host key verification failed.", nothing appeared on
 * the terminal after it, and ssh exited with status 255. refusalDetail turns the kept warning into
 * escaped plain text, followed by advice and an ssh-keygen -R command. reset clears everything for
 * the next connection.
 */
#include "corvane/session/ChangedHostKeyRefusal.h"

#include <QList>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Wait statuses in the waitpid layout: the exit code sits in bits 8–15, so 255 << 8 is exit 255
// and 0 is exit 0. A bare 2 in the low bits means a process killed by signal 2 (SIGINT).
constexpr int exited255 = 255 << 8; // wait statuses
constexpr int exited0 = 0;
constexpr int killedByInterrupt = 2;

// The banner ssh prints. The "raw terminal" case shows that the words alone, without the @ frame
// or "!", are enough for the warning to count.
const QByteArray warningBlock = "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
                                "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
                                "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n";
// Only the last line decides. The lines before it are kept for the detail text.
const QByteArray refusalEnd = "Offending ECDSA key in /home/u/.ssh/known_hosts:3\n"
                              "Host key for h has changed and you have requested strict checking.\n"
                              "Host key verification failed.\n";

// One piece of what ssh wrote: on its error output, or (terminal) on the pseudo-terminal.
struct Piece {
    QByteArray bytes;
    // Only the fact of terminal output matters: terminalOutput takes no bytes, so the bytes of a
    // terminal piece are never passed on.
    bool terminal = false;
};

// Each case replays its pieces into a fresh object and checks the verdict. Splitting and CR LF
// line ends do not matter, and an unended last line still counts. Any line after the refusal, or
// terminal output after it, cancels it. The line must equal the words exactly, neither inside a
// longer line nor followed by more text.
TEST(ChangedHostKeyRefusal, OnlySshEndingOnItsRefusalWithNothingOnTheTerminalSinceCounts)
{
    const struct {
        const char *name;
        QList<Piece> pieces;
        int waitStatus;
        // The expected result of isRefusal for this case's wait status.
        bool refusal;
    } cases[] = {
        {"ssh's refusal", {{warningBlock + refusalEnd}}, exited255, true},
        {"after a jump host's prompt",
         {{"jump password: ", true}, {warningBlock + refusalEnd}},
         exited255,
         true},
        {"with line ends of a raw terminal",
         {{"REMOTE HOST IDENTIFICATION HAS CHANGED\r\n"
           "Host key verification failed.\r\n"}},
         exited255,
         true},
        {"split in every line",
         {{"REMOTE HOST IDENT"}, {"IFICATION HAS CHANGED\nHost key ver"}, {"ification failed."}, {"\n"}},
         exited255,
         true},
        {"last words without a line end",
         {{warningBlock + "Host key verification failed."}},
         exited255,
         true},
        {"no warning", {{"Host key verification failed.\n"}}, exited255, false},
        {"banner, then a prompt on the terminal",
         {{warningBlock + refusalEnd}, {"Password: ", true}},
         exited255,
         false},
        {"banner, then other last words",
         {{warningBlock + refusalEnd + "Permission denied (publickey).\n"}},
         exited255,
         false},
        {"banner, then a close",
         {{warningBlock + refusalEnd}, {"Connection closed by 10.0.0.1 port 22\n"}},
         exited255,
         false},
        {"an ordinary exit", {{warningBlock + refusalEnd}}, exited0, false},
        {"killed by a signal", {{warningBlock + refusalEnd}}, killedByInterrupt, false},
        {"last words inside a longer line",
         {{warningBlock + "Note: Host key verification failed.\n"}},
         exited255,
         false},
        {"a line that only begins with them",
         {{warningBlock + "Host key verification failed. Not.\n"}},
         exited255,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ChangedHostKeyRefusal refusal;
        for (const Piece &piece : c.pieces) {
            // A prompt shown before the refusal (the jump-host case) still allows it. The same
            // prompt after the refusal (the "Password:" case) cancels it.
            if (piece.terminal) {
                refusal.terminalOutput();
            } else {
                refusal.sshErrorOutput(piece.bytes);
            }
        }
        EXPECT_EQ(refusal.isRefusal(c.waitStatus), c.refusal);
        // After reset the same wait status no longer makes a refusal, which shows that reset
        // clears the warning as well as the last line.
        refusal.reset();
        EXPECT_FALSE(refusal.isPending());
        EXPECT_FALSE(refusal.isRefusal(c.waitStatus));
    }
}

// Ten thousand pieces of 1000 bytes make one line of about 10 MB with no line break. The object
// must not keep all of it. The refusal words that end that line are part of the line, so they do
// not count. Only after that line break do the same words stand on a line of their own.
TEST(ChangedHostKeyRefusal, ALongLastLineIsKeptBoundedAndIsNoRefusal)
{
    ChangedHostKeyRefusal refusal;
    refusal.sshErrorOutput(warningBlock);
    for (int piece = 0; piece < 10000; ++piece) {
        refusal.sshErrorOutput(QByteArray(1000, 'x'));
    }
    refusal.sshErrorOutput("Host key verification failed.\n");
    // The warning seen before the long output is still kept.
    EXPECT_TRUE(refusal.isPending());
    EXPECT_FALSE(refusal.isRefusal(exited255));
    refusal.sshErrorOutput("Host key verification failed.\n"); // a line of its own now
    EXPECT_TRUE(refusal.isRefusal(exited255));
}

// The detail is the kept warning, trimmed and with CR LF turned into LF, then a blank line, the
// advice and an ssh-keygen command. The command gets "-f" only when a file was named, and every
// argument that needs it is single-quoted for the shell. For example, the file "/tmp/a b/it's"
// becomes '/tmp/a b/it'\''s', and a target "[host]:2222" is quoted because of its brackets, while
// a bare host name stays unquoted.
TEST(ChangedHostKeyRefusal, DetailIsThisConnectionsWarningAsPlainTextThenWhatToDo)
{
    const QString advice =
        "The server sent a different host key than the one you trusted before. This can mean someone is "
        "intercepting the connection, or that the server was reinstalled or its keys were regenerated. Check "
        "the fingerprint ssh gives for the new key with the server’s administrator, by another way than this "
        "connection. Only if it matches, remove the old key with:\n";
    const struct {
        const char *name;
        QByteArray errors;
        QString target;
        QString file;
        QString detail;
    } cases[] = {
        {"port 22, default file", warningBlock + refusalEnd, "example.com", "",
         QString::fromUtf8(warningBlock + refusalEnd).trimmed() + "\n\n" + advice +
             "ssh-keygen -R example.com\nthen connect again and trust the new key."},
        {"another port, a file ssh was told of", "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\r\n",
         "[127.0.0.1]:2222", "/tmp/a b/it's",
         "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\n\n" + advice +
             "ssh-keygen -f '/tmp/a b/it'\\''s' -R '[127.0.0.1]:2222'\nthen connect again and trust the new "
             "key."},
        {"controls and bidirectional overrides escaped", "\x1b]0;pwned\x07WARNING \xe2\x80\xae!\n", "h", "",
         "\\x1b]0;pwned\\x07WARNING \\u202e!\n\n" + advice +
             "ssh-keygen -R h\nthen connect again and trust the new key."},
        {"nothing kept", "", "h", "", advice + "ssh-keygen -R h\nthen connect again and trust the new key."},
    };
    for (const auto &c : cases) {
        ChangedHostKeyRefusal refusal;
        refusal.sshErrorOutput(c.errors);
        EXPECT_EQ(refusal.refusalDetail(c.target, c.file), c.detail) << c.name;
        // Even after output was fed in, reset leaves only the advice and the command.
        refusal.reset(); // a new connection starts without it
        EXPECT_EQ(refusal.refusalDetail(c.target, c.file).indexOf("WARNING"), -1) << c.name;
    }
}

} // namespace
} // namespace corvane
