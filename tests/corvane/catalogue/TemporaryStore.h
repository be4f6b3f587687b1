#pragma once

#include "corvane/catalogue/ModelContainer.h"
#include "corvane/catalogue/ServerProfile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace corvane {

// The store file as a connection of its own reads it, through a context of its own: what has been
// saved, while the store stays open (a second opening of it is refused).
class StoredData {
public:
    explicit StoredData(const QString &path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &connection_, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        context_ = std::make_unique<ModelContext>(connection_);
    }
    ~StoredData()
    {
        context_.reset();
        sqlite3_close(connection_);
    }
    StoredData(const StoredData &) = delete;
    StoredData &operator=(const StoredData &) = delete;

    ModelContext &context() { return *context_; }

private:
    sqlite3 *connection_ = nullptr;
    std::unique_ptr<ModelContext> context_;
};

// Runs a statement on the store file through a connection of its own, as another program would.
inline void executeOnStoreFile(const QString &path, const QByteArray &sql)
{
    sqlite3 *connection = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sql.data();
    sqlite3_close(connection);
}

// From now on every write to the table of the store file fails with `message`, as a full disk
// would make it: another connection adds triggers that refuse them.
inline void refuseTableWrites(const QString &path, const char *table, const char *message)
{
    for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
        executeOnStoreFile(path, QByteArray("CREATE TRIGGER refuse") + event + table + " BEFORE " + event +
                                     " ON " + table + " BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
    }
}

// Writes to the table work again.
inline void allowTableWrites(const QString &path, const char *table)
{
    for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
        executeOnStoreFile(path, QByteArray("DROP TRIGGER refuse") + event + table);
    }
}

// Saves `count` profiles, each with notes long enough that they fill many pages of the file.
inline void writeProfiles(ModelContext &context, int count)
{
    for (int i = 0; i < count; ++i) {
        auto profile = std::make_shared<ServerProfile>(QStringLiteral("server %1").arg(i), "",
                                                       QStringLiteral("host%1.example.com").arg(i));
        profile->setNotes(QString(300, QChar('a' + i % 26)));
        context.insert(profile);
    }
    ASSERT_FALSE(context.save().has_value());
}

// A store in a fresh directory that can be closed and opened again.
class TemporaryStore {
public:
    TemporaryStore() { reopen(); }

    ModelContext &context() { return container_->mainContext(); }
    QString storePath() const { return container_->storePath(); }

    void close() { container_.reset(); }

    // From now on every write of a profile fails with `message`, as a full disk would make it.
    void refuseProfileWrites(const char *message) { refuseWrites("ServerProfile", message); }

    void refuseWrites(const char *table, const char *message)
    {
        refuseTableWrites(storePath(), table, message);
    }
    void allowWrites(const char *table) { allowTableWrites(storePath(), table); }

    void execute(const QByteArray &sql) { executeOnStoreFile(storePath(), sql); }

    void reopen()
    {
        container_.reset();
        auto opened = ModelContainer::open(directory_.path());
        if (auto *error = std::get_if<StoreError>(&opened)) {
            FAIL() << error->message.toStdString();
        }
        container_ = std::move(std::get<std::unique_ptr<ModelContainer>>(opened));
    }

private:
    QTemporaryDir directory_;
    std::unique_ptr<ModelContainer> container_;
};

} // namespace corvane
