// SPDX-License-Identifier: MIT
#include "database.h"

#include "serverconfig.h"
#include "statementcache.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

namespace {

using Migrations::Dialect;

QString connectionName()
{
    return QStringLiteral("veluna-%1").arg(quintptr(QThread::currentThreadId()));
}

// postgresql://user:pass@host:port/db; ?host=/folder names a Unix-socket folder instead.
QSqlDatabase postgresql(const QString &location)
{
    const QUrl url(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName());
    const QString socketFolder = QUrlQuery(url).queryItemValue(QStringLiteral("host"));
    db.setHostName(socketFolder.isEmpty() ? url.host() : socketFolder);
    db.setPort(url.port(5432));
    db.setUserName(url.userName());
    db.setPassword(url.password());
    db.setDatabaseName(url.path().mid(1));
    return db;
}

QSqlDatabase sqlite(const QString &location, QString *error)
{
    if (!QDir().mkpath(QFileInfo(location).absolutePath()))
        *error = QStringLiteral("cannot create the folder of %1").arg(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    db.setDatabaseName(location);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    return db;
}

bool applySettings(QSqlDatabase &db, std::initializer_list<const char *> settings, QString *error)
{
    for (const char *setting : settings) {
        QSqlQuery query(db);
        if (!query.exec(QLatin1String(setting))) {
            *error = QStringLiteral("%1: %2").arg(QLatin1String(setting), query.lastError().text());
            return false;
        }
    }
    return true;
}

// WAL lets readers (the admin command) work while the server writes; NORMAL synchronisation is
// safe in WAL mode and spares an fsync per commit. PostgreSQL's notices (such as "already
// exists, skipping" from the migrations of every new connection) say nothing worth a log line.
bool prepare(QSqlDatabase &db, Dialect dialect, QString *error)
{
    if (dialect == Dialect::Postgresql)
        return applySettings(db, { "SET client_min_messages = warning" }, error);
    return applySettings(db,
                         { "PRAGMA journal_mode=WAL", "PRAGMA busy_timeout=5000",
                           "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON" },
                         error);
}

bool connect(QSqlDatabase &db, Dialect dialect, QString *error)
{
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    return prepare(db, dialect, error) && Migrations::apply(db, dialect, error);
}

} // namespace

std::optional<QSqlDatabase> Database::open(const ServerConfig &config, QString *error)
{
    return open(config.database(), error);
}

std::optional<QSqlDatabase> Database::open(const QString &location, QString *error)
{
    if (QSqlDatabase::contains(connectionName())) {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        if (db.isOpen())
            return db;
    }
    close();
    error->clear();
    const Dialect kind = dialect(location);
    QSqlDatabase db = kind == Dialect::Sqlite ? sqlite(location, error) : postgresql(location);
    if (error->isEmpty() && connect(db, kind, error))
        return db;
    db = QSqlDatabase();
    close();
    return std::nullopt;
}

Dialect Database::dialect(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"))
            || location.startsWith(QLatin1String("postgres://"))
        ? Dialect::Postgresql
        : Dialect::Sqlite;
}

void Database::close()
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name))
        return;
    StatementCache::clear();
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

qint64 Database::now()
{
    return QDateTime::currentSecsSinceEpoch();
}
