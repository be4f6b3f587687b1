/*
 * Tests that a ModelContext keeps models in memory, holds edits pending until save, writes them to
 * a SQLite store file and reads them back unchanged. Each test opens the store through
 * ModelContainer or TemporaryStore and edits the shared model objects. It then checks the result
 * through the same context, a second StoredData connection, or raw sqlite3 handles that read or
 * alter the file directly. The tests cover identity of fetched objects, the changed and
 * fetchFailed signals, partial failure in insertAndSave, row order after updates, and malformed
 * rows. gtest builds a new fixture, and so a new QTemporaryDir, for every TEST_F.
 */
#include "corvane/catalogue/AuditLog.h"
#include "corvane/catalogue/CommandSnippet.h"
#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/ServerProfile.h"
#include "corvane/catalogue/SqliteStatement.h"
#include "tests/corvane/catalogue/TemporaryStore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

namespace corvane {
namespace {

class ModelContextTest : public ::testing::Test {
protected:
    // Unwraps the variant from ModelContainer::open. On a StoreError it records a non-fatal
    // failure with the store's message and returns nullptr, so the test goes on. Calling it again
    // on the same directory reopens the same file, which is how tests check what persisted.
    std::unique_ptr<ModelContainer> openStore()
    {
        auto opened = ModelContainer::open(directory.path());
        if (auto *error = std::get_if<StoreError>(&opened)) {
            ADD_FAILURE() << error->message.toStdString();
            return nullptr;
        }
        return std::move(std::get<std::unique_ptr<ModelContainer>>(opened));
    }

    // The tests treat this as the file the container writes, and open it with second connections
    // to see only saved data.
    QString storeFile() const { return directory.filePath("default.store"); }

    // Deleted with its contents when the fixture is destroyed, so no store outlives its test.
    QTemporaryDir directory;
};

// Values chosen to strain storage: a non-ASCII name, a negative port, tags holding a quote and an
// empty string, multi-line notes and an apostrophe in a path.
TEST_F(ModelContextTest, ProfilesSurviveReopeningWithEveryFieldIntact)
{
    QUuid id;
    // The 123 ms part checks that sub-second precision survives the round trip.
    const QDateTime connected = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    QDateTime created;
    {
        // Scoped so this container is destroyed before the store is reopened below.
        auto store = openStore();
        auto profile = std::make_shared<ServerProfile>(
            "Prod DB ☂", "db-alias", "db.example.com", -2222, "ops", ServerEnvironment::production, "Acme",
            QStringList{"eu", "postgres", "quote\"d", ""}, "line one\nline two", "/srv/it's",
            "~/.ssh/id_ed25519", true, 42);
        profile->setLastConnected(connected);
        auto plain = std::make_shared<ServerProfile>("Plain");
        id = profile->id();
        created = profile->createdAt();
        store->mainContext().insert(profile);
        store->mainContext().insert(plain);
        ASSERT_FALSE(store->mainContext().save().has_value());
    }
    auto store = openStore();
    auto profiles = store->mainContext().fetch<ServerProfile>();
    // The checks that follow rely on fetch returning records in insertion order, the full profile
    // before the plain one.
    ASSERT_EQ(profiles.size(), 2u);
    const ServerProfile &p = *profiles[0];
    EXPECT_EQ(p.id(), id);
    EXPECT_EQ(p.displayName(), "Prod DB ☂");
    EXPECT_EQ(p.sshAlias(), "db-alias");
    EXPECT_EQ(p.hostname(), "db.example.com");
    EXPECT_EQ(p.port(), -2222);
    EXPECT_EQ(p.username(), "ops");
    EXPECT_EQ(p.environment(), ServerEnvironment::production);
    EXPECT_EQ(p.clientGroup(), "Acme");
    EXPECT_EQ(p.tags(), (QStringList{"eu", "postgres", "quote\"d", ""}));
    EXPECT_EQ(p.notes(), "line one\nline two");
    EXPECT_EQ(p.workingDirectory(), "/srv/it's");
    EXPECT_EQ(p.preferredIdentity(), "~/.ssh/id_ed25519");
    EXPECT_TRUE(p.isFavorite());
    EXPECT_EQ(p.lastConnected(), connected);
    EXPECT_EQ(p.sortOrder(), 42);
    EXPECT_EQ(p.createdAt(), created);
    // The plain profile was built from a name only; its defaults must come back as an absent
    // lastConnected and no tags.
    EXPECT_EQ(profiles[1]->displayName(), "Plain");
    EXPECT_FALSE(profiles[1]->lastConnected().has_value());
    EXPECT_TRUE(profiles[1]->tags().isEmpty());
}

TEST_F(ModelContextTest, FetchYieldsOneObjectPerStoredRecord)
{
    auto store = openStore();
    ModelContext &context = store->mainContext();
    auto profile = std::make_shared<ServerProfile>("A");
    context.insert(profile);
    ASSERT_FALSE(context.save().has_value());

    // Both fetches must hand back the very instance that was inserted, compared by pointer, not a
    // fresh copy per fetch.
    auto first = context.fetch<ServerProfile>();
    auto second = context.fetch<ServerProfile>();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], profile);
    EXPECT_EQ(second[0], profile);

    // An unsaved edit is what later fetches see, not the stored value.
    profile->setDisplayName("B");
    EXPECT_EQ(context.fetch<ServerProfile>()[0]->displayName(), "B");
}

TEST_F(ModelContextTest, ChangesStayPendingUntilSaved)
{
    auto store = openStore();
    ModelContext &context = store->mainContext();
    auto kept = std::make_shared<ServerProfile>("Kept");
    auto removed = std::make_shared<ServerProfile>("Removed");
    context.insert(kept);
    context.insert(removed);
    // A pending insert is already visible to fetch before any save.
    EXPECT_EQ(context.fetch<ServerProfile>().size(), 2u);
    ASSERT_FALSE(context.save().has_value());
    EXPECT_FALSE(context.hasChanges());

    context.remove(removed);
    kept->setNotes("edited");
    EXPECT_TRUE(context.hasChanges());
    // A pending removal already hides the record from this context, though the file still holds
    // it.
    EXPECT_EQ(context.fetch<ServerProfile>().size(), 1u);
    {
        StoredData other(storeFile()); // a second connection sees only saved data
        auto stored = other.context().fetch<ServerProfile>();
        ASSERT_EQ(stored.size(), 2u);
        // The first stored record is the one kept, and its note edit is not yet on disk.
        EXPECT_EQ(stored[0]->notes(), "");
    }
    ASSERT_FALSE(context.save().has_value());
    StoredData other(storeFile());
    auto stored = other.context().fetch<ServerProfile>();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->notes(), "edited");
    EXPECT_NE(stored[0], kept); // another context has its own objects
}

TEST_F(ModelContextTest, InsertThenRemoveBeforeSavingStoresNothing)
{
    auto store = openStore();
    auto profile = std::make_shared<ServerProfile>("Brief");
    store->mainContext().insert(profile);
    store->mainContext().remove(profile);
    // An insert cancelled by a remove before saving leaves nothing pending.
    EXPECT_FALSE(store->mainContext().hasChanges());
    ASSERT_FALSE(store->mainContext().save().has_value());
    EXPECT_TRUE(StoredData(storeFile()).context().fetch<ServerProfile>().empty());
}

TEST_F(ModelContextTest, ChangedFiresOnInsertRemoveAndPropertyChange)
{
    auto store = openStore();
    ModelContext &context = store->mainContext();
    int changes = 0;
    // Counts every emission of changed; the expectations below pin exactly which calls emit it.
    QObject::connect(&context, &ModelContext::changed, [&changes] { ++changes; });
    auto profile = std::make_shared<ServerProfile>("A");
    context.insert(profile);
    EXPECT_EQ(changes, 1);
    profile->setDisplayName("A"); // no real change
    EXPECT_EQ(changes, 1);
    profile->setDisplayName("B");
    EXPECT_EQ(changes, 2);
    context.remove(profile);
    EXPECT_EQ(changes, 3);
    profile->setDisplayName("C"); // no longer in the context
    EXPECT_EQ(changes, 3);
}

TEST_F(ModelContextTest, FetchThatCannotReadIsToldOnceAndKeptUntilThatTableReadsAgain)
{
    auto store = openStore();
    ModelContext &context = store->mainContext();
    // Three saved profiles let the count be checked once the table can be read again.
    writeProfiles(context, 3);
    std::vector<QString> told;
    QObject::connect(&context, &ModelContext::fetchFailed,
                     [&told](const StoreError &error) { told.push_back(error.message); });
    // A separate raw connection renames the table under the context, so fetches fail without
    // anything changing in the context itself.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().toUtf8().constData(), &other), SQLITE_OK);
    const auto hideProfiles = [other](bool hidden) {
        ASSERT_TRUE(sqliteExecute(other, hidden ? "ALTER TABLE ServerProfile RENAME TO Hidden"
                                                : "ALTER TABLE Hidden RENAME TO ServerProfile"));
    };

    hideProfiles(true);
    // Two failing fetches in a row must yield a single fetchFailed signal, as asserted below.
    EXPECT_TRUE(context.fetch<ServerProfile>().empty());
    EXPECT_TRUE(context.fetch<ServerProfile>().empty());
    EXPECT_TRUE(context.fetch<AuditLog>().empty()); // reads whole, and clears nothing
    ASSERT_TRUE(context.lastFetchError().has_value());
    // The error names the table that could not be read.
    EXPECT_THAT(context.lastFetchError()->message.toStdString(), ::testing::HasSubstr("ServerProfile"));
    ASSERT_EQ(told.size(), 1u) << "a lasting fault is told once";
    EXPECT_EQ(told.front(), context.lastFetchError()->message);

    hideProfiles(false);
    // A successful read of the same table clears the remembered error.
    EXPECT_EQ(context.fetch<ServerProfile>().size(), 3u);
    EXPECT_FALSE(context.lastFetchError().has_value());

    hideProfiles(true);
    // After that whole read, the next failure counts as new and is signalled again.
    context.fetch<ServerProfile>();
    EXPECT_EQ(told.size(), 2u) << "told again once it had read whole in between";
    // The table is restored before the raw connection is closed.
    hideProfiles(false);
    sqlite3_close(other);
}

TEST(ModelContextInsertAndSave, WritesOnlyTheNewModelsAndOnFailureInsertsNone)
{
    TemporaryStore store;
    ModelContext &context = store.context();
    auto profile = std::make_shared<ServerProfile>("web");
    context.insert(profile);
    ASSERT_FALSE(context.save().has_value());
    // From here on, writes to the profile table fail, so the note edit below cannot be saved.
    store.refuseProfileWrites("database or disk is full");
    profile->setNotes("edited");

    auto entry = std::make_shared<AuditLog>("web", "", "", "Development", "System", "Read Only", "kept");
    // insertAndSave writes only the new entry, so the failing profile edit does not block it.
    EXPECT_FALSE(context.insertAndSave({entry}).has_value())
        << "a pending change that fails holds nothing up";
    EXPECT_TRUE(context.hasChanges()) << "and stays pending";
    EXPECT_EQ(context.fetch<AuditLog>(), (std::vector<std::shared_ptr<AuditLog>>{entry}));

    // Now the new entry's own table refuses writes.
    store.refuseWrites("AuditLog", "database or disk is full");
    auto refused = std::make_shared<AuditLog>("web", "", "", "Development", "System", "Read Only", "lost");
    const auto error = context.insertAndSave({refused});
    ASSERT_TRUE(error.has_value());
    // The message is built from the store path and the underlying reason, ending with a full stop.
    EXPECT_EQ(error->message,
              "Calvero could not write to " + store.storePath() + ": database or disk is full.");
    // The refused entry is not left in the context either; only the earlier entry remains.
    EXPECT_EQ(context.fetch<AuditLog>(), (std::vector<std::shared_ptr<AuditLog>>{entry}));
    store.reopen();
    ASSERT_EQ(store.context().fetch<AuditLog>().size(), 1u);
    // After reopening, the note edit that could never be written is absent from the file.
    EXPECT_EQ(store.context().fetch<ServerProfile>().front()->notes(), "");
}

// The ids of the table's rows in the order the store keeps them, read as another program would.
QStringList idsInStorageOrder(const QString &storePath, const char *table)
{
    QStringList ids;
    sqlite3 *connection = nullptr;
    // Opened read-only on its own handle, apart from any context, so it sees only what was
    // committed.
    EXPECT_EQ(sqlite3_open_v2(storePath.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    {
        // The table name is spliced into the SQL text rather than bound; callers pass only fixed
        // table names.
        SqliteStatement statement(connection, QStringLiteral("SELECT id FROM %1 ORDER BY rowid").arg(table));
        // If the statement failed to prepare, the loop never runs and an empty list is returned,
        // which fails the caller's comparison.
        while (statement.isValid() && statement.step() == SQLITE_ROW) {
            ids.append(statement.column(0).toString());
        }
    }
    // The inner scope destroys the statement before the connection is closed.
    sqlite3_close(connection);
    return ids;
}

template <class Model> QStringList idsOf(const std::vector<std::shared_ptr<Model>> &models)
{
    QStringList ids;
    for (const auto &model : models) {
        // Braces are dropped so these strings compare equal to the id column text read by
        // idsInStorageOrder.
        ids.append(model->id().toString(QUuid::WithoutBraces));
    }
    return ids;
}

// Records made one by one, then each change saved on each record in an order unlike the one
// they were made in: the store keeps them, and fetches them after reopening, as made.
template <class Model>
void expectSavesKeepStorageOrder(const std::function<std::shared_ptr<Model>(int)> &make,
                                 const std::vector<std::function<void(Model &)>> &changes)
{
    TemporaryStore store;
    std::vector<std::shared_ptr<Model>> models;
    // Each record is saved on its own, so the rows are laid down in creation order.
    for (int i = 0; i < 4; ++i) {
        models.push_back(make(i));
        store.context().insert(models.back());
        ASSERT_FALSE(store.context().save().has_value());
    }
    const QStringList made = idsOf(models);
    for (size_t change = 0; change < changes.size(); ++change) {
        // Each change is applied in an order unlike creation. If a save rewrote a row as a fresh
        // insert, that record would move to the end and the comparison below would fail.
        for (const size_t index : {2, 0, 3, 1}) {
            SCOPED_TRACE(testing::Message() << "change " << change << " of record " << index);
            changes[change](*models[index]);
            // Each change must register as a real change; otherwise the save would write nothing
            // and the check would prove nothing.
            ASSERT_TRUE(store.context().hasChanges());
            ASSERT_FALSE(store.context().save().has_value());
            // Storage order is checked after every single save, not only at the end.
            EXPECT_EQ(idsInStorageOrder(store.storePath(), Model::storeTableName), made);
        }
    }
    store.reopen();
    // The order must also hold for objects read back after reopening.
    EXPECT_EQ(idsOf(store.context().fetch<Model>()), made);
}

TEST(ModelContextSave, ChangedRecordsKeepTheirPlaceInTheStore)
{
    const QDateTime connected = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    {
        SCOPED_TRACE("ServerProfile");
        expectSavesKeepStorageOrder<ServerProfile>(
            [](int i) { return std::make_shared<ServerProfile>(QStringLiteral("server %1").arg(i)); },
            {[](ServerProfile &p) { p.setIsFavorite(!p.isFavorite()); },
             [&](ServerProfile &p) { p.setLastConnected(connected); },
             [](ServerProfile &p) { p.setDisplayName(p.displayName() + " edited"); },
             [](ServerProfile &p) { p.setIsFavorite(!p.isFavorite()); }});
    }
    {
        SCOPED_TRACE("CommandSnippet");
        expectSavesKeepStorageOrder<CommandSnippet>(
            [](int i) {
                return std::make_shared<CommandSnippet>(QStringLiteral("snippet %1").arg(i), "uptime");
            },
            {[](CommandSnippet &s) { s.setUsageCount(s.usageCount() + 1); },
             [](CommandSnippet &s) { s.setCommand("df -h"); }});
    }
    {
        SCOPED_TRACE("AuditLog");
        expectSavesKeepStorageOrder<AuditLog>(
            [](int i) {
                return std::make_shared<AuditLog>("web", "", "", "Development", "System", "Read Only",
                                                  QStringLiteral("entry %1").arg(i));
            },
            {[](AuditLog &e) { e.setActionDescription(e.actionDescription() + " [redacted]"); }});
    }
}

TEST(ModelContextSave, RecordsSavedTogetherWithAChangeKeepTheOrderTheyWereMadeIn)
{
    TemporaryStore store;
    auto first = std::make_shared<ServerProfile>("first");
    auto second = std::make_shared<ServerProfile>("second");
    store.context().insert(first);
    store.context().insert(second);
    ASSERT_FALSE(store.context().save().has_value());

    // An update, an insert and another update are pending together; the new record must still land
    // after both older ones.
    first->setIsFavorite(true);
    auto third = std::make_shared<ServerProfile>("third");
    store.context().insert(third);
    second->setNotes("edited");
    ASSERT_FALSE(store.context().save().has_value());
    EXPECT_EQ(idsInStorageOrder(store.storePath(), "ServerProfile"),
              idsOf(std::vector{first, second, third}));
}

TEST_F(ModelContextTest, MalformedStoredValuesReadSafely)
{
    // This first open only creates the schema; the returned container is dropped at once, closing
    // it before raw writes.
    openStore();
    sqlite3 *connection = nullptr;
    ASSERT_EQ(sqlite3_open(storeFile().toUtf8().constData(), &connection), SQLITE_OK);
    // A row whose id is not a UUID, which the fetch below must skip.
    ASSERT_TRUE(sqliteExecute(connection,
                              "INSERT INTO ServerProfile VALUES ('not-a-uuid', 'x', '', '', 22, '', "
                              "'Development', '', '[]', '', '', '', 0, NULL, 0, 0)"));
    // A row with a valid id but an unknown environment and unparsable tags; it must load with the
    // development environment and no tags.
    ASSERT_TRUE(sqliteExecute(
        connection, "INSERT INTO ServerProfile VALUES ('8c1d4f0e-98c4-4d36-9f4b-4b3bbd1f1a10', 'y', '', '', "
                    "22, '', 'staging', '', '{not json', '', '', '', 0, NULL, 0, 0)"));
    sqlite3_close(connection);
    auto store = openStore();
    auto profiles = store->mainContext().fetch<ServerProfile>();
    // Only the row with a valid id comes back; the malformed row is dropped rather than failing
    // the fetch.
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]->displayName(), "y");
    EXPECT_EQ(profiles[0]->environment(), ServerEnvironment::development);
    EXPECT_TRUE(profiles[0]->tags().isEmpty());
}

} // namespace
} // namespace corvane
