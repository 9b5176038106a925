#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace quillner::testing {

// A PostgreSQL 15 server of the test's own, the peer a production line's stations share: a
// cluster that initdb makes in a folder of the test, owned by an unprivileged user when the test
// runs as root (the "postgres" account that postgresql-15 makes, else one made for the tests),
// listening on a free port of 127.0.0.1 with its socket in that folder. It is stopped when it
// goes, also when the test fails, and it ends with the test's process should that die.
class PostgresServer
{
public:
    static constexpr auto kUser = "quillner";

    // Makes the cluster in folder/pg. Check failure() before use.
    explicit PostgresServer(const QString& folder);
    ~PostgresServer();

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Why the server could not be made or started; empty while all is well.
    const QString& failure() const { return m_failure; }

    // Starts the server and returns once it accepts connections (as its log says). A port taken
    // by someone else meanwhile makes it try another.
    bool start();
    // Fast shutdown: the sessions are ended at once, as when the server goes away under its
    // clients. Returns once the server has exited.
    void stop();

    bool running() const { return m_server && m_server->state() != QProcess::NotRunning; }
    int port() const { return m_port; }
    // postgresql://quillner[:password]@127.0.0.1:PORT/database. The cluster trusts its local
    // connections, so any password is taken.
    QString address(const QString& database, const QString& password = {}) const;
    // Makes the database; false (with failure()) when it cannot.
    bool createDatabase(const QString& database);

private:
    QString m_folder;
    QString m_bin;
    QString m_failure;
    uint m_uid = 0;
    uint m_gid = 0;
    bool m_switchUser = false;
    int m_port = 0;
    std::unique_ptr<QProcess> m_server;

    bool runAsOwner(const QString& program, const QStringList& arguments);
    void prepareProcess(QProcess& process) const;
};

} // namespace quillner::testing
