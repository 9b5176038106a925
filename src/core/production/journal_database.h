#pragma once

#include "core/app/result.h"
#include "core/production/flash_journal.h"

#include <QList>
#include <QString>

#include <memory>

class QSqlDatabase;
class QSqlQuery;

namespace quillner {

// A PostgreSQL database that the stations of a production line share as their journal:
// postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME. Without a password in the address, the server's
// own ways are used (PGPASSWORD, ~/.pgpass, trust).
struct JournalDatabase
{
    QString user;
    QString password;
    QString host;
    int port = 5432;
    QString name;

    // The address as messages name it: the password never shows.
    QString displayName() const;
};

// Whether text names a journal database rather than a journal file.
bool isJournalDatabaseAddress(const QString& text);

// Reads postgresql://USER[:PASSWORD]@HOST[:PORT]/NAME (postgres:// too). The problem names what
// is missing or wrong, never the password.
Result<JournalDatabase> parseJournalDatabase(const QString& text);

// The version of the tables this program makes and reads; a database made by a later one is
// refused rather than written in a way it does not expect.
inline constexpr int kJournalSchemaVersion = 1;

// A connection through Qt SQL's PostgreSQL driver, open for as long as it lives, used only from
// the thread that made it (as Qt SQL requires).
class JournalConnection
{
public:
    // Opens the connection. Throws, naming the database, when it cannot be reached.
    explicit JournalConnection(const JournalDatabase& database);
    ~JournalConnection();

    JournalConnection(const JournalConnection&) = delete;
    JournalConnection& operator=(const JournalConnection&) = delete;

    const JournalDatabase& database() const { return m_database; }
    QSqlDatabase handle() const;

    // A prepared statement, ready for its values.
    QSqlQuery prepare(const QString& statement) const;
    // Runs the query. Throws, naming the database and what the server said, when it fails.
    void run(QSqlQuery& query) const;
    // Runs a statement without values.
    QSqlQuery run(const QString& statement) const;

    void begin() const;
    void commit() const;
    void rollback() const;

    // Makes the journal's tables when they are missing (one station at a time, however many
    // start together), and refuses a database whose tables are of a later version.
    void prepareTables() const;
    // Whether the journal's tables are there (journal show reads a database that has none).
    bool hasTables() const;

    // "The journal database postgresql://... cannot be used: <what the server said>".
    QString faultMessage(const QString& said) const;

private:
    JournalDatabase m_database;
    QString m_connectionName;
};

// One attempt written to the attempts table; written once however often it is sent.
void insertAttempt(const JournalConnection& connection, const FlashRecord& record);

// Which records journal show prints.
struct JournalFilter
{
    QString name;   // empty for every name
    QString serial; // empty for every serial number
    bool matches(const FlashRecord& record) const;
};

// The attempts of a journal database in the order they were written.
Result<QList<FlashRecord>> readJournalDatabase(const JournalDatabase& database,
                                               const JournalFilter& filter);

} // namespace quillner
