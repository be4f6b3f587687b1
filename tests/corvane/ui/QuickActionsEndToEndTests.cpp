/*
 * Drives one real round trip: a loopback sshd, an SSHSession that reaches it through the daemon's
 * ssh wrapper, and a terminal that renders what the host sends back. The test waits for the
 * connection and for the first visible text, then clears the audit so that only the quick action's
 * entry remains. It clicks Run on the first built-in action and checks three things: the sheet
 * closed, exactly one audit entry named Uptime was recorded, and text with "load average" reached
 * the screen. The session lives in an inner scope so it is gone before the daemon stops and the
 * check for leftover child processes runs.
 */
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/BufferLine.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/ui/QuickActionsView.h"
#include "tests/corvane/session/LoopbackSshd.h"
#include "tests/corvane/session/SessionTestSupport.h"

#include <QPushButton>
#include <QtTest/QTest>

namespace corvane {
namespace {

using namespace corvane::testing;

// The session's output shown on a terminal, as the terminal tab shows it.
class TerminalScreen final : public HostOutputSink, public kestrix::TerminalDelegate {
public:
    TerminalScreen()
        : terminal(this, kestrix::TerminalOptions{})
    {
    }

    void feedHostOutput(QByteArrayView bytes) override
    {
        // Hands the same bytes to the terminal as a pointer and a length, reinterpreted as
        // unsigned bytes, which is the form the terminal's feed takes.
        terminal.feedBytes({reinterpret_cast<const uint8_t *>(bytes.data()), size_t(bytes.size())});
    }

    std::string text()
    {
        std::string screen;
        // Walks rows from 0 until no line comes back, adding each row's text and a newline, so the
        // result grows by one line per row the terminal holds.
        for (int64_t row = 0; const kestrix::BufferLine *line = terminal.scrollInvariantLine(row); ++row) {
            screen += line->translateToString(true) + "\n";
        }
        return screen;
    }

    kestrix::Terminal terminal;
};

TEST(QuickActionsEndToEnd, UptimeRunsOnTheServerAndItsOutputAppearsInTheTerminal)
{
    LoopbackSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.error().toStdString();
    ASSERT_TRUE(sshd.trustHostKey());
    RecordingAuditSink audit;
    SSHSessionConfiguration configuration;
    configuration.sshPath = sshd.sshWrapper();
    configuration.homeDirectory = sshd.homeDirectory();
    configuration.auditSink = &audit;
    // A production profile on purpose: Uptime is read-only, so it still runs without a
    // confirmation step.
    auto profile = std::make_shared<ServerProfile>("Loopback", "", "127.0.0.1", sshd.port(),
                                                   LoopbackSshd::userName(), ServerEnvironment::production);
    profile->setPreferredIdentity(sshd.clientKey());
    auto screen = std::make_shared<TerminalScreen>();
    {
        // The session is scoped so it is destroyed before sshd.stop() and the child-process check
        // below.
        SSHSession session(profile, configuration);
        session.setTerminalView(screen);
        session.connect();
        ASSERT_TRUE(waitUntil([&] { return session.state() == SessionState::connected(); }, 20000))
            << session.state().displayText().toStdString();
        // Waits until the screen holds something other than blanks and newlines, so the host has
        // started talking before the sheet sends anything.
        ASSERT_TRUE(waitUntil([&] {
            return !screen->text().empty() && screen->text().find_first_not_of(" \n") != std::string::npos;
        }));
        // Drops the entries that connecting recorded, so the count of one below belongs to the
        // quick action alone.
        audit.entries.clear();

        QuickActionsView sheet(session, audit, QuickAction::builtInActions());
        sheet.show();
        const QuickAction &uptime = QuickAction::builtInActions().front();
        ASSERT_EQ(uptime.title, "Uptime");
        QTest::mouseClick(sheet.runButton(uptime.id), Qt::LeftButton);
        EXPECT_FALSE(sheet.isVisible());
        ASSERT_EQ(audit.entries.size(), 1u);
        EXPECT_EQ(audit.entries[0].action, "Uptime");

        EXPECT_TRUE(waitUntil([&] { return screen->text().find("load average") != std::string::npos; }))
            << screen->text();
        session.disconnect();
    }
    sshd.stop();
    // After disconnect, destruction and stop, no spawned child process may remain.
    EXPECT_TRUE(noChildrenLeft());
}

} // namespace
} // namespace corvane
