// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The server's settings: one small INI file, every key of which an environment variable
// VELUNA_SERVER_<KEY> (upper case) overrides, so a container or a unit file can set them without
// a file. Missing keys take the defaults below; a value that does not parse is an error, never a
// silent default, because a mistyped limit must not open the server wider than intended.
class ServerConfig
{
public:
    // Reads the file when the path is not empty (a missing named file is an error) and the
    // environment; errors() lists what did not parse.
    static ServerConfig load(const QString &path);

    QStringList errors() const { return m_errors; }

    QString listen() const { return m_listen; }
    quint16 port() const { return m_port; }
    // A path to an SQLite file, or a postgresql://user:pass@host:port/db URL.
    QString database() const { return m_database; }
    QString syncPath() const { return m_syncPath; }
    QString reportPath() const { return m_reportPath; }
    QString crashPath() const { return m_crashPath; }
    QString feedPath() const { return m_feedPath; }
    qint64 bodyLimit() const { return m_bodyLimit; }
    qint64 crashBodyLimit() const { return m_crashBodyLimit; }
    int headerTimeout() const { return m_headerTimeout; } // seconds
    int bodyTimeout() const { return m_bodyTimeout; } // seconds
    int maxConnections() const { return m_maxConnections; }
    int ratePerMinute() const { return m_ratePerMinute; }
    int threads() const { return m_threads; }
    QString tlsCertificate() const { return m_tlsCertificate; }
    QString tlsKey() const { return m_tlsKey; }

    // Where the SQLite file lives when the configuration names no database: the state folder
    // systemd gives the service, else the user's XDG state folder.
    static QString defaultDatabase();
    // Threads serving requests when the configuration does not say.
    static int defaultThreads(const QString &database);

private:
    class Reader;

    QStringList m_errors;
    QString m_listen;
    quint16 m_port = 8080;
    QString m_database;
    QString m_syncPath;
    QString m_reportPath;
    QString m_crashPath;
    QString m_feedPath;
    qint64 m_bodyLimit = 65536;
    qint64 m_crashBodyLimit = 262144;
    int m_headerTimeout = 10;
    int m_bodyTimeout = 10;
    int m_maxConnections = 256;
    int m_ratePerMinute = 30;
    int m_threads = 0;
    QString m_tlsCertificate;
    QString m_tlsKey;
};
