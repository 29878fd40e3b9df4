// SPDX-License-Identifier: MIT
// Crash records left by real crashes, and the reports sent to a local server: the previous run's
// record, deleted first; errors; the scan of the system's crash reports, with its watermark, cut
// and read bound; redirects and silence.

#include "crashreporter.h"
#include "defaultsstore.h"
#include "endpoints.h"
#include "localhttpserver.h"
#include "networkaccess.h"
#include "settingkeys.h"
#include "systemreportscan.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Response = LocalHttpServer::Response;

namespace {
const QString prefix = QStringLiteral("_usr_bin_veluna.");
const QString noMessage = QStringLiteral("Rapport système macOS");

QDateTime at(int day, int hour, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0, second), Qt::UTC);
}

QByteArray crashReport(const QString &message, const QString &stack, const char *kind = "crash")
{
    // The system as Qt names it from os-release, "debian 12" say.
    const QString os = QSysInfo::productType() + ' ' + QSysInfo::productVersion();
    return QJsonDocument(QJsonObject { { "d", "?" },
                                       { "kind", kind },
                                       { "message", message },
                                       { "stack", stack },
                                       { "v", VELUNA_PROJECT_VERSION },
                                       { "os", os } })
        .toJson(QJsonDocument::Compact);
}

bool writeFile(const QString &path, const QByteArray &contents, const QDateTime &modified = {})
{
    QFile file(path);
    // Flushed before the date is set: a later flush would move it to now.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size()
        && file.flush()
        && (!modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Puts contents at path as asked: "file", or "link" (to a file beside it), or "fifo"; "foreign"
// is a file of another user, which only root can make (false otherwise).
bool place(const QString &path, const QByteArray &contents, const QString &how)
{
    if (how == QLatin1String("fifo"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (how == QLatin1String("link"))
        return writeFile(path + ".target", contents) && QFile::link(path + ".target", path);
    return writeFile(path, contents)
        && (how != QLatin1String("foreign")
            || ::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
}

// Reports an error this many frames below the caller; the work after each call keeps its frame.
int reportErrorFrom(int depth)
{
    volatile int after = depth;
    if (depth == 0)
        CrashReporter::reportError(QStringLiteral("could not save"));
    else
        reportErrorFrom(depth - 1);
    return after;
}

bool noReplyLeft()
{
    return NetworkAccess::shared().findChildren<QNetworkReply *>().isEmpty();
}
} // namespace

class TestCrashReports : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("Veluna"));
        DefaultsStore::clear();
        QFile::remove(CrashReporter::pendingCrashPath());
        m_folder = std::make_unique<QTemporaryDir>();
        m_server = std::make_unique<LocalHttpServer>();
        m_server->setResponse("/crash", Response::ok("{}", "application/json"));
        Endpoints::setOverrideForTests(Endpoints::Kind::Crash, m_server->url("/crash"));
    }

    // Real crashes of a child that installed the reporter as the program does: the record it
    // leaves and the way it ends. Its upload at the next launch is meet_server's. The overflow
    // is only recorded if the handler runs on the alternate stack; the abort() that ends an
    // uncaught exception must not replace its record with "Signal 6".
    void crashLeavesOneRecord()
    {
        for (const auto &[how, signalNumber, message, frames] :
             { std::tuple { "segv-no-malloc", SIGSEGV, QByteArray("Signal 11"), 0 }, // 0: any
               { "overflow", SIGSEGV, QByteArray("Signal 11"), 30 },
               { "throw", SIGABRT, QByteArray("Exception: std::runtime_error : boom"), 0 } }) {
            const QTemporaryDir home;
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), home.path());
            environment.remove(QStringLiteral("XDG_DATA_HOME"));
            process.setProcessEnvironment(environment);
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // No core files from the crashes we cause on purpose.
            process.setChildProcessModifier([] {
                const rlimit none { 0, 0 };
                ::setrlimit(RLIMIT_CORE, &none);
            });
            process.start(QStringLiteral(VELUNA_CRASH_HELPER), { how });
            QVERIFY2(process.waitForFinished(15000) && process.exitStatus() == QProcess::CrashExit
                         && process.exitCode() == signalNumber,
                     how);
            const QDir data(home.path() + QStringLiteral("/.local/share/Veluna"));
            const QByteArray text
                = TestFiles::read(data.filePath(QStringLiteral("pending-crash.txt")));
            const QList<QByteArray> lines = text.mid(message.size() + 5).split('\n');
            QVERIFY2(text.startsWith(message + "\n---\n") && !lines.contains(QByteArray())
                         && lines.size() <= 30 && (!frames || lines.size() == frames),
                     text.constData());
            // Only the record: the temporary file was renamed over it.
            QCOMPARE(data.entryList(QDir::Files), QStringList { "pending-crash.txt" });
        }
    }

    // The record goes before the upload is even tried, so it is never sent twice: here a
    // clear-text address off this machine is refused with no request at all, and the record is
    // gone all the same. Its upload at the next launch is meet_server's; which files are read at
    // all is the system scan's case, through the same reader.
    void pendingRecordIsDeletedBeforeItsUploadIsTried()
    {
        QVERIFY(writeFile(CrashReporter::pendingCrashPath(), "M\n---\nS1\nS2"));
        Endpoints::setOverrideForTests(Endpoints::Kind::Crash, QUrl("http://example.org/c"));
        CrashReporter::sendPendingCrash();
        QVERIFY(noReplyLeft());
        QVERIFY(!QFile::exists(CrashReporter::pendingCrashPath()));
    }

    // An error goes out at once with its caller's stack, cut to 15 frames, and leaves no record.
    void reportErrorSendsTheCallersStack()
    {
        reportErrorFrom(20);
        const QByteArrayList sent = uploads();
        const QString stack = QJsonDocument::fromJson(sent.value(0))["stack"].toString();
        QCOMPARE(sent, QByteArrayList { crashReport("could not save", stack, "error") });
        QVERIFY2(stack.contains("tst_crashreports(") && stack.count('\n') == 14, qPrintable(stack));
        QVERIFY(!QFile::exists(CrashReporter::pendingCrashPath()));
    }

    // Nobody waits for an upload, but a server that never answers must not keep it (and its
    // connection) alive past the deadline; a redirect could lead a report to clear text.
    void uploadIsNeitherRedirectedNorKeptWaiting()
    {
        constexpr qint64 deadline = 300;
        m_server->setResponse("/other", Response::ok("{}"));
        for (const auto &[answer, untilDeadline] :
             { std::pair { Response::redirect("/other", 307), false },
               { Response { .neverAnswer = true }, true } }) {
            m_server->setResponse("/crash", answer);
            QElapsedTimer elapsed;
            elapsed.start();
            CrashReporter::send(QStringLiteral("crash"), QStringLiteral("m"), QStringLiteral("s"),
                                std::chrono::milliseconds(deadline));
            QCOMPARE(uploads().size(), untilDeadline ? 2 : 1); // one a pass, none to "/other"
            // Qt's coarse timers may fire up to 5 % early, and each clock rounds to milliseconds.
            QVERIFY2((!untilDeadline || elapsed.elapsed() + 2 >= deadline * 95 / 100)
                         && elapsed.elapsed() < deadline + 1000,
                     qPrintable(QString::number(elapsed.elapsed())));
        }
    }

    // Titled by the first line naming an exception. The folder is open to every
    // user: another program's file, a link (to a private key, say), a FIFO (never waited on)
    // or another user's file neither goes nor moves the watermark. A report dated as the watermark
    // went already; one dated years ahead is not believed.
    void ownReportsNewerThanTheWatermarkAreSent()
    {
        writeReport(prefix + "1001.crash", "Thread 0\nException Type: EXC_CRASH\n", at(4, 9));
        writeReport("_usr_bin_other.1000.crash", "Exception: other\n", at(6, 1));
        const QByteArray key = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
        QVERIFY(place(m_folder->filePath(prefix + "2000.crash"), key, "link"));
        QVERIFY(place(m_folder->filePath(prefix + "2001.crash"), key, "fifo"));
        // Only root can give a file to another user; others test without it.
        if (!place(m_folder->filePath(prefix + "2002.crash"), key, "foreign"))
            QVERIFY(QFile::remove(m_folder->filePath(prefix + "2002.crash")));
        QCOMPARE(
            scan(),
            QStringList({ "Exception Type: EXC_CRASH", "Thread 0\nException Type: EXC_CRASH\n" }));
        // The watermark is now 1001's date: a report a second later goes, one at that date not.
        writeReport(prefix + "1003.crash", "same date as the watermark\n", at(4, 9));
        writeReport(prefix + "1004.crash", "one second later\n", at(4, 9, 1));
        QCOMPARE(scan(), QStringList({ noMessage, "one second later\n" }));
        const QString watermark = SettingKeys::lastCrashScan.key();
        QCOMPARE(DefaultsStore::date(watermark), std::optional(at(4, 9, 1)));
        // Believed, it would silence every later report until that date.
        writeReport(prefix + "1005.crash", "from the future\n", at(4, 9).addYears(100));
        QCOMPARE(scan().size(), 0);
        QCOMPARE(DefaultsStore::date(watermark), std::optional(at(4, 9, 1)));
    }

    // Through the reporter itself, whose names come from this executable's path, a report goes
    // out as a "crash" upload, cut to its first characters. Only the first MiB is read: the word
    // that ends exactly there is seen, the rest of its line not.
    void systemReportsAreReadOnlyUpToTheBound()
    {
        const QString ownName = QCoreApplication::applicationFilePath().replace('/', '_');
        writeReport(ownName + ".2.crash",
                    QByteArray(1024 * 1024 - 10, 'y') + "\nException Type: beyond the bound\n",
                    at(7, 3));
        CrashReporter::sendSystemCrashReports(m_folder->path());
        QCOMPARE(uploads(), QByteArrayList { crashReport("Exception", QString(18000, u'y')) });
    }

private:
    // The bodies received once every reply has ended (each is freed when it does).
    QByteArrayList uploads() const
    {
        QByteArrayList bodies;
        if (QTest::qWaitFor(noReplyLeft, 5000)) {
            for (const LocalHttpServer::Request &request : m_server->requests())
                bodies << request.body;
        }
        return bodies;
    }
    void writeReport(const QString &name, const QByteArray &contents, const QDateTime &modified)
    {
        QVERIFY(writeFile(m_folder->filePath(name), contents, modified));
    }
    // Each report sent, as its message followed by its stack.
    QStringList scan()
    {
        QStringList sent;
        SystemReportScan::run(
            m_folder->path(), prefix,
            [&sent](const QString &message, const QString &stack) { sent << message << stack; });
        return sent;
    }

    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(TestCrashReports)
#include "tst_crashreports.moc"
