#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/AuditLogger.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/catalogue/SqliteStatement.h"
#include "corvane/session/SSHSession.h"
#include "tests/corvane/catalogue/TemporaryStore.h"
#include "tests/support/WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace corvane {
namespace {

struct RedactionCase {
    const char *action;
    const char *stored;
};

const RedactionCase redactionCases[] = {
    // Rule 1 rewrites the separator and takes only the first word after it as the value.
    {"echo PASSWORD: two words", "echo PASSWORD=[REDACTED] words"},
    {"Token:abc", "Token=[REDACTED]"},
    {"API_KEY : xyz", "API_KEY=[REDACTED]"},
    {"apikey=xyz", "apikey=[REDACTED]"},
    {"pwd=x passwd = y", "pwd=[REDACTED] passwd=[REDACTED]"},
    {"key=a key=b", "key=[REDACTED] key=[REDACTED]"},
    {"ssh_key=abc def", "ssh_key=[REDACTED] def"},
    {"password\u00a0:\u2003hunter2", "password=[REDACTED]"},
    {"password=", "password="},
    {"cd /tmp; pwd", "cd /tmp; pwd"},
    // Rule 2: only when "-p" follows "mysql" and blanks directly.
    {"mysql -ps3cr3t -u root shop", "mysql -p[REDACTED] -u root shop"},
    {"MySQL   -phunter2", "mysql -p[REDACTED]"},
    {"mysql -u root -ps3cr3t shop", "mysql -u root -ps3cr3t shop"},
    // Rule 3 after rule 1: the same text again.
    {"export DB_PASSWORD=hunter2", "export DB_PASSWORD=[REDACTED]"},
    {"export   github_token=ghp_abc", "export github_token=[REDACTED]"},
    // Rule 4 after rule 1.
    {"psql --password=hunter2 db", "psql --password=[REDACTED] db"},
    // Rule 5 keeps the scheme, host and path.
    {"git clone https://alice:s3cr3t@github.com/org/repo.git",
     "git clone https://[REDACTED]@github.com/org/repo.git"},
    {"ftp://u:p@h/x", "ftp://[REDACTED]@h/x"},
    {"https://alice@github.com/org", "https://alice@github.com/org"},
    // Rule 6 is lazy: each block goes separately, and lower-case markers count.
    {"before\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\n-----END RSA PRIVATE KEY-----\nafter",
     "before\n[PRIVATE KEY REDACTED]\nafter"},
    {"A\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA\n-----END OPENSSH PRIVATE KEY-----\nmiddle\n"
     "-----begin ec private key-----\nMHcCAQEE\n-----end ec private key-----\nB",
     "A\n[PRIVATE KEY REDACTED]\nmiddle\n[PRIVATE KEY REDACTED]\nB"},
    {"-----BEGIN RSA PRIVATE KEY-----\nnever ends", "-----BEGIN RSA PRIVATE KEY-----\nnever ends"},
    // Ordinary descriptions pass unchanged.
    {"SSH connection opened to db.example.com", "SSH connection opened to db.example.com"},
    {"Restart Nginx", "Restart Nginx"},
    {"", ""},
};

TEST(AuditLogger, RedactionRulesApplyInOrderIgnoringCase)
{
    for (const RedactionCase &redaction : redactionCases) {
        EXPECT_EQ(AuditLogger::redact(QString::fromUtf8(redaction.action)),
                  QString::fromUtf8(redaction.stored))
            << redaction.action;
    }
}

// The shared logger writes into a temporary store and is detached again afterwards.
class AuditLoggerStoreTest : public ::testing::Test {
protected:
    void SetUp() override { AuditLogger::shared().setModelContext(&store.context()); }
    void TearDown() override { AuditLogger::shared().setModelContext(nullptr); }

    std::vector<std::shared_ptr<AuditLog>> storedEntries()
    {
        store.reopen();
        return store.context().fetch<AuditLog>();
    }

    TemporaryStore store;
};

TEST_F(AuditLoggerStoreTest, StoredEntryCopiesTheProfileAndTheRedactedAction)
{
    const ServerProfile profile("Billing DB", "billing", "db1.example.com", 2222, "ops",
                                ServerEnvironment::production, "Acme Corp");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    AuditLogger::shared().log("mysql -pTopSecret billing", "Database", RiskLevel::destructive, profile);
    const QDateTime after = QDateTime::currentDateTimeUtc();

    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    const AuditLog &entry = *entries[0];
    EXPECT_FALSE(entry.id().isNull());
    EXPECT_GE(entry.timestamp(), before.addMSecs(-1));
    EXPECT_LE(entry.timestamp(), after.addMSecs(1));
    EXPECT_EQ(entry.serverDisplayName(), "Billing DB");
    EXPECT_EQ(entry.serverHostname(), "db1.example.com");
    EXPECT_EQ(entry.clientGroup(), "Acme Corp");
    EXPECT_EQ(entry.environment(), "Production");
    EXPECT_EQ(entry.commandCategory(), "Database");
    EXPECT_EQ(entry.riskLevel(), "Destructive");
    EXPECT_EQ(entry.actionDescription(), "mysql -p[REDACTED] billing");
}

TEST_F(AuditLoggerStoreTest, AliasOnlyProfileIsStoredWithAnEmptyHostName)
{
    const ServerProfile profile("jump", "jump");
    AuditLogger::shared().log("SSH connection opened to " + profile.displayHost(), "Connection",
                              RiskLevel::readOnly, profile);

    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->serverHostname(), "");
    EXPECT_EQ(entries[0]->environment(), "Development");
    EXPECT_EQ(entries[0]->riskLevel(), "Read Only");
    EXPECT_EQ(entries[0]->actionDescription(), "SSH connection opened to jump");
}

TEST_F(AuditLoggerStoreTest, SessionsWithoutTheirOwnSinkRecordIntoTheStore)
{
    auto profile =
        std::make_shared<ServerProfile>("Web", "web", "", 22, "", ServerEnvironment::staging, "Acme");
    QTemporaryDir record; // the fake ssh's, which knows every host
    qputenv("FAKE_SSH_RECORD", record.path().toUtf8());
    qputenv("FAKE_SSH_MODE", "idle");
    qputenv("FAKE_KEYGEN_STATUS", "0");
    SSHSessionConfiguration configuration;
    configuration.sshPath = QStringLiteral(CALVERO_TEST_DATA_DIR "/fake-ssh");
    configuration.sshKeygenPath = QStringLiteral(CALVERO_TEST_DATA_DIR "/fake-ssh-keygen");
    configuration.homeDirectory = record.path();
    {
        SSHSession session(profile, configuration);
        session.connect();
        ASSERT_TRUE(calvero::testing::waitUntil([&] { return session.state() == SessionState::connected(); }))
            << session.state().displayText().toStdString();
        session.disconnect();
    }
    const auto entries = storedEntries();
    QStringList actions;
    for (const auto &entry : entries) {
        actions << entry->actionDescription();
        EXPECT_EQ(entry->commandCategory(), "Connection");
        EXPECT_EQ(entry->riskLevel(), "Read Only");
        EXPECT_EQ(entry->environment(), "Staging");
        EXPECT_EQ(entry->clientGroup(), "Acme");
    }
    actions.sort();
    EXPECT_EQ(actions, (QStringList{"SSH connection closed", "SSH connection opened to web"}));
}

TEST_F(AuditLoggerStoreTest, NothingIsStoredWithoutAModelContext)
{
    const ServerProfile profile("Web", "", "web.example.com");
    AuditLogger::shared().setModelContext(nullptr);
    AuditLogger::shared().log("SSH connection closed", "Connection", RiskLevel::readOnly, profile);
    EXPECT_TRUE(storedEntries().empty());
    EXPECT_FALSE(store.context().hasChanges());
}

TEST_F(AuditLoggerStoreTest, ContextIsHeldWeaklyAndDroppedWhenItGoesAway)
{
    const ServerProfile profile("Web", "", "web.example.com");
    store.close();
    EXPECT_EQ(AuditLogger::shared().modelContext(), nullptr);
    AuditLogger::shared().log("SSH connection closed", "Connection", RiskLevel::readOnly, profile);
    EXPECT_TRUE(storedEntries().empty());
}

// A store whose audit table refuses every write, as a full disk would, under a logger of the
// test's own whose first retry comes after the given delay.
class AuditLoggerFailingStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store.refuseWrites("AuditLog", "database or disk is full"); }

    std::unique_ptr<AuditLogger> makeLogger(std::chrono::milliseconds firstRetryDelay)
    {
        auto logger = std::make_unique<AuditLogger>(firstRetryDelay);
        logger->setModelContext(&store.context());
        QObject::connect(logger.get(), &AuditLogger::writeFailed,
                         [this](const StoreError &error) { told.push_back(error.message); });
        return logger;
    }

    // What the file holds, read through a connection of its own.
    QStringList storedActions()
    {
        sqlite3 *connection = nullptr;
        EXPECT_EQ(sqlite3_open(store.storePath().toUtf8().constData(), &connection), SQLITE_OK);
        QStringList actions;
        {
            SqliteStatement statement(connection, "SELECT actionDescription FROM AuditLog ORDER BY rowid");
            while (statement.step() == SQLITE_ROW) {
                actions.append(statement.column(0).toString());
            }
        }
        sqlite3_close(connection);
        return actions;
    }

    TemporaryStore store;
    const ServerProfile profile{"Web", "", "web.example.com"};
    std::vector<QString> told;
};

TEST_F(AuditLoggerFailingStoreTest, FailureIsToldOnceAndARetryWritesTheWaitingEntriesRedacted)
{
    auto logger = makeLogger(std::chrono::milliseconds(10));
    const auto log = [&](const QString &action) {
        logger->log(action, "System", RiskLevel::changesState, profile);
    };

    log("export API_TOKEN=abc123");
    log("second");
    EXPECT_EQ(told, std::vector<QString>{"Calvero could not write to " + store.storePath() +
                                         ": database or disk is full."});
    EXPECT_TRUE(logger->cannotWrite());
    EXPECT_EQ(logger->pendingEntryCount(), 2u);
    EXPECT_FALSE(store.context().hasChanges()) << "the user's own saves do not carry the backlog";
    EXPECT_TRUE(storedActions().isEmpty());

    store.allowWrites("AuditLog");
    EXPECT_TRUE(calvero::testing::waitUntil([&] { return logger->pendingEntryCount() == 0; }));
    EXPECT_EQ(storedActions(), (QStringList{"export API_TOKEN=[REDACTED]", "second"}));
    EXPECT_FALSE(logger->cannotWrite());
    EXPECT_EQ(told.size(), 1u);

    store.refuseWrites("AuditLog", "database or disk is full");
    log("third");
    EXPECT_EQ(told.size(), 2u) << "told again once writing had worked in between";
}

TEST_F(AuditLoggerFailingStoreTest, LoggingWhileWritesFailLeavesTheStoreAloneUntilTheRetry)
{
    auto logger = makeLogger(std::chrono::hours(1));
    const auto log = [&](const QString &action) {
        logger->log(action, "System", RiskLevel::changesState, profile);
    };
    log("first");
    store.allowWrites("AuditLog");
    log("second");
    log("third");
    EXPECT_TRUE(storedActions().isEmpty()) << "a log while a retry is due does not write";
    EXPECT_EQ(logger->pendingEntryCount(), 3u);

    logger->writePending(); // as at exit, whatever the schedule
    EXPECT_EQ(storedActions(), (QStringList{"first", "second", "third"}));
    EXPECT_EQ(logger->pendingEntryCount(), 0u);
}

TEST_F(AuditLoggerFailingStoreTest, BacklogKeepsTheNewestEntriesAndCountsTheDropped)
{
    auto logger = makeLogger(std::chrono::hours(1));
    const size_t logged = AuditLogger::maximumPendingEntries + 5;
    for (size_t i = 0; i < logged; ++i) {
        logger->log(QStringLiteral("#%1").arg(i), "System", RiskLevel::readOnly, profile);
    }
    EXPECT_EQ(logger->pendingEntryCount(), AuditLogger::maximumPendingEntries);
    EXPECT_EQ(logger->droppedEntryCount(), 5u);

    store.allowWrites("AuditLog");
    logger->writePending();
    const QStringList stored = storedActions();
    ASSERT_EQ(size_t(stored.size()), AuditLogger::maximumPendingEntries);
    EXPECT_EQ(stored.front(), "#5");
    EXPECT_EQ(stored.back(), QStringLiteral("#%1").arg(logged - 1));
}

// Limits the store to the pages it has now and `more`, through the connection that writes it:
// past them SQLite fails as on a full disk.
void limitStorePages(sqlite3 *connection, int more)
{
    SqliteStatement pages(connection, "PRAGMA page_count");
    ASSERT_EQ(pages.step(), SQLITE_ROW);
    const qint64 limit = pages.column(0).toLongLong() + more;
    ASSERT_TRUE(sqliteExecute(connection, QStringLiteral("PRAGMA max_page_count = %1").arg(limit)));
}

TEST(AuditLoggerOnAFullDisk, BacklogIsWrittenOldestFirstAsFarAsTheStoreHasRoom)
{
    TemporaryStore created;
    const QString path = created.storePath();
    created.close();
    sqlite3 *connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &connection), SQLITE_OK);
    {
        ModelContext context(connection);
        AuditLogger logger(std::chrono::hours(1)); // no retry but the ones the test makes
        logger.setModelContext(&context);
        std::vector<QString> told;
        QObject::connect(&logger, &AuditLogger::writeFailed,
                         [&told](const StoreError &error) { told.push_back(error.message); });
        const ServerProfile profile{"Web", "", "web.example.com"};
        limitStorePages(connection, 0);
        QStringList logged;
        for (int i = 0; i < 1000; ++i) {
            logged.append(QStringLiteral("entry %1 ").arg(i) + QString(60, QLatin1Char('x')));
            logger.log(logged.back(), "System", RiskLevel::readOnly, profile);
        }
        const auto stored = [&] {
            QStringList actions;
            for (const auto &entry : context.fetch<AuditLog>()) {
                actions.append(entry->actionDescription());
            }
            return actions;
        };
        const qsizetype writtenAtOnce = stored().size();
        ASSERT_LT(writtenAtOnce, 100) << "the store filled up while logging";
        ASSERT_EQ(told,
                  std::vector<QString>{"Calvero could not write to " + path +
                                       ": the disk that holds it is full. Free some space on that disk."});

        limitStorePages(connection, 15);
        logger.writePending();
        const QStringList kept = stored();
        EXPECT_GT(kept.size(), writtenAtOnce + 100) << "the backlog is kept as far as it fits";
        EXPECT_LT(kept.size(), logged.size());
        EXPECT_EQ(kept, logged.mid(0, kept.size())) << "oldest first, none skipped";
        EXPECT_EQ(logger.pendingEntryCount(), size_t(logged.size() - kept.size()));
        EXPECT_TRUE(logger.cannotWrite());
        EXPECT_EQ(told.size(), 1u) << "a lasting fault is told once";

        limitStorePages(connection, 1000);
        logger.writePending();
        EXPECT_EQ(stored(), logged);
        EXPECT_FALSE(logger.cannotWrite());
    }
    sqlite3_close(connection);
}

} // namespace
} // namespace corvane
