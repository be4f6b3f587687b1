// One check of a server's alias, host, user and port serves the profile editor, the config import
// and the connection: each value is accepted by all three, or refused by all three with the same
// message, a connection before any process starts.

#include "corvane/catalogue/SSHConfigParser.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/session/SSHSession.h"
#include "corvane/ui/ProfileForm.h"
#include "corvane/ui/SSHConfigImportView.h"
#include "tests/corvane/catalogue/TemporaryStore.h"
#include "tests/corvane/session/SessionTestSupport.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using calvero::testing::waitUntil;
using corvane::testing::childProcessIds;

// Each row gives the four values as text, together with the one message expected from every check
// that sees them.
struct ValueCase {
    const char *alias;
    const char *host;
    const char *user;
    const char *port;    // as typed in the editor and written in a config file
    const char *message; // empty: accepted
};

// Four rows share this message: 0 and 65536 are just out of range, "abc" is not a number and "-22"
// is negative.
const char *const badPort = "The port must be a whole number from 1 to 65535.";
// Two rows share this message: one puts a user before "@" in the host, the other a host after it
// with no user field.
const char *const userInHost =
    "The host name can’t contain “@”: ssh would read what comes before it as the user "
    "name. Put the user name in its own field.";

// Accepted rows cover an alias with no host, an IPv6 literal, and the port bounds 1 and 65535.
// Each refused row breaks one value, so one message is expected.
const ValueCase valueCases[] = {
    {"", "web.example", "deploy", "22", ""},
    {"web1", "", "", "2222", ""},
    {"", "::1", "root", "65535", ""},
    {"", "10.0.0.5", "user@REALM", "1", ""}, // ssh splits a destination at its last "@"
    {"", "127.0.0.1", "root", "0", badPort},
    {"", "127.0.0.1", "root", "65536", badPort},
    {"", "127.0.0.1", "root", "abc", badPort},
    {"", "127.0.0.1", "root", "-22", badPort},
    {"", "", "root", "22", "Enter a host name or an SSH alias."},
    {"", "evil@127.0.0.1", "root", "22", userInHost},
    {"", "h@evil", "", "22", userInHost},
    {"", "ssh://h:2222", "", "22",
     "The host name can’t be an address such as ssh://host: ssh would take its user and port from it. "
     "Put the host, user and port in their own fields."},
    {"ssh://h", "", "", "22",
     "The SSH alias can’t be an address such as ssh://host: ssh would take its user and port from it. "
     "Put the host, user and port in their own fields."},
    {"a@b", "", "", "22",
     "The SSH alias can’t contain “@”: ssh would read what comes before it as the user name. Put the user "
     "name in its own field."},
    {"", "-oProxyCommand=x", "", "22", "The host name can’t begin with “-”: ssh would read it as an option."},
    {"", "a,b", "", "22", "The host name can’t contain “,”: ssh refuses it."},
    {"", "h", "bad;user", "22", "The user name can’t contain “;”: ssh refuses it."},
    {"", "h", "ssh://u", "22",
     "The user name can’t be an address such as ssh://host: ssh would take its user and port from it. "
     "Put the host, user and port in their own fields."},
};

QStringList expectedMessages(const ValueCase &c)
{
    // An empty message gives an empty list, and any other gives a one-element list, so a refused
    // value must raise exactly one problem.
    return *c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList();
}

QStringList editorMessages(const ValueCase &c)
{
    ProfileForm form;
    // A valid display name leaves only the case's values able to raise problems.
    form.displayName = QStringLiteral("Server");
    form.sshAlias = QString::fromUtf8(c.alias);
    form.hostname = QString::fromUtf8(c.host);
    form.username = QString::fromUtf8(c.user);
    form.portText = QString::fromUtf8(c.port);
    const ProfileForm::Problems problems = form.problems();
    QStringList messages;
    // Each field's optional problem is collected in a fixed order. Any extra problem makes the
    // list longer than the expected one.
    for (const std::optional<QString> &problem :
         {problems.displayName, problems.sshAlias, problems.hostname, problems.port, problems.username}) {
        if (problem) {
            messages.append(*problem);
        }
    }
    // The form's own verdict must agree with its problem list.
    EXPECT_EQ(form.isValid(), messages.isEmpty());
    return messages;
}

// The host as a config file declares it; a file's host always has a name.
QByteArray configText(const ValueCase &c)
{
    // A config file needs a Host name, so "imported" stands in when the case has no alias.
    QByteArray text = "Host " + QByteArray(*c.alias ? c.alias : "imported") + "\n";
    // HostName and User lines are written only when non-empty. Port is always written, invalid
    // text such as "abc" included.
    if (*c.host) {
        text += "  HostName " + QByteArray(c.host) + "\n";
    }
    if (*c.user) {
        text += "  User " + QByteArray(c.user) + "\n";
    }
    return text + "  Port " + QByteArray(c.port) + "\n";
}

QStringList importMessages(const ValueCase &c, ModelContext &context)
{
    const std::vector<SSHConfigParser::RawHost> hosts =
        SSHConfigParser().parse(QString::fromUtf8(configText(c)));
    SSHConfigImportView::ConfigLoader loader;
    // The loader returns the parsed hosts instead of reading a file, so the sheet lists exactly
    // this one host.
    loader.loadDefault = [hosts] { return SSHConfigImportView::LoadedConfig{{.hosts = hosts}}; };
    SSHConfigImportView sheet(context, nullptr, loader);
    sheet.loadDefaultConfig();
    // Loading may finish after loadDefaultConfig returns, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !sheet.isLoading(); }));
    auto *list = sheet.findChild<QListWidget *>(QStringLiteral("hostList"));
    // Without exactly one listed host there is nothing to compare, so the helper fails the test
    // and returns an empty list.
    if (!list || list->count() != 1) {
        ADD_FAILURE() << "one host is listed";
        return {};
    }
    // A refused host is listed but not selectable, and its tooltip carries the message.
    const bool importable = list->item(0)->flags() & Qt::ItemIsSelectable;
    // Only a selectable host counts toward the import.
    EXPECT_EQ(sheet.importCount(), importable ? 1 : 0);
    return importable ? QStringList() : QStringList{list->item(0)->toolTip()};
}

TEST(ConnectionValues, EditorImportAndConnectionAcceptOrRefuseEachValueAlikeWithOneMessage)
{
    QTemporaryDir tools;
    TemporaryStore store;
    corvane::testing::RecordingAuditSink audit;
    SSHSessionConfiguration configuration;
    // A value that passes waits on ssh's settings; one refused never reaches any tool.
    qputenv("FAKE_SSH_RECORD", tools.path().toUtf8());
    // No settings error is requested, so an accepted value can proceed to host-key checking.
    qunsetenv("FAKE_SSH_SETTINGS_ERROR");
    configuration.sshPath = QStringLiteral(CALVERO_TEST_DATA_DIR "/fake-ssh");
    // Keygen and keyscan point at files that don't exist in the temporary directory.
    configuration.sshKeygenPath = tools.filePath(QStringLiteral("missing-ssh-keygen"));
    configuration.sshKeyscanPath = tools.filePath(QStringLiteral("missing-ssh-keyscan"));
    configuration.homeDirectory = tools.path();
    configuration.auditSink = &audit;
    for (const ValueCase &c : valueCases) {
        SCOPED_TRACE(std::string(c.alias) + " | " + c.host + " | " + c.user + " | " + c.port);
        EXPECT_EQ(editorMessages(c), expectedMessages(c));
        // A file cannot declare a host without a name.
        if (*c.alias || *c.host) {
            EXPECT_EQ(importMessages(c, store.context()), expectedMessages(c));
        }

        bool numeric = false;
        // The port is parsed as a 64-bit number, so 65536 and -22 reach the session's own range
        // check. Non-numeric text such as "abc" goes in as 0.
        const int64_t port = QByteArray(c.port).toLongLong(&numeric);
        SSHSession session(std::make_shared<ServerProfile>("Server", QString::fromUtf8(c.alias),
                                                           QString::fromUtf8(c.host), numeric ? port : 0,
                                                           QString::fromUtf8(c.user)),
                           configuration);
        // Connecting checks the values first. A refused value must fail with the same message as
        // the editor and the import.
        session.connect();
        if (*c.message) {
            EXPECT_EQ(session.state(), SessionState::failed(QString::fromUtf8(c.message)));
            // A refused value must start no child process.
            EXPECT_TRUE(childProcessIds().empty());
        } else {
            // An accepted value gets as far as checking the host key.
            EXPECT_EQ(session.state(), SessionState::verifyingHostKey());
        }
        // Each session is disconnected and its deferred deletions delivered before the next case.
        // The next refused case's check of child processes then starts from none.
        session.disconnect();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // its settings run ends
    }
}

} // namespace
} // namespace corvane
