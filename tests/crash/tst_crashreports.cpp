// SPDX-License-Identifier: MIT
// The reports sent to a local server: the previous run's record, deleted first; errors; the scan
// of the system's crash reports, with its watermark, cut and read bound; redirects and silence.

#include "crashreporter.h"
#include "defaultsstore.h"
#include "endpoints.h"
#include "localhttpserver.h"
#include "networkaccess.h"
#include "settingkeys.h"
#include "systemreportscan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using Response = LocalHttpServer::Response;

namespace {
const QString prefix = QStringLiteral("_usr_bin_veluna.");
const QString noMessage = QStringLiteral("Rapport système macOS");
// The system as Qt names it from os-release, "debian 12" say.
const QString osText = QSysInfo::productType() + ' ' + QSysInfo::productVersion();

struct Scan
{
    QStringList messages, stacks;
};

QDateTime at(int day, int hour, int second = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0, second), Qt::UTC);
}

std::optional<QDateTime> watermark()
{
    return DefaultsStore::date(SettingKeys::lastCrashScan.key());
}

QByteArray crashReport(const QString &message, const QString &stack)
{
    return QJsonDocument(QJsonObject { { "d", "?" },
                                       { "kind", "crash" },
                                       { "message", message },
                                       { "stack", stack },
                                       { "v", VELUNA_PROJECT_VERSION },
                                       { "os", osText } })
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

    // The record goes before the upload is even tried, so it is never sent twice; a clear-text
    // address off this machine (a null message here) is refused with no request at all. Only a
    // regular file is read, at once: a FIFO or a link is neither read nor deleted.
    void pendingRecordIsDeletedThenSplitAndSent_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("placed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stack");
        const auto row = [](const char *tag, const char *contents, const char *message,
                            const char *stack, const char *placed = "file") {
            QTest::newRow(tag) << QByteArray(contents) << QString::fromLatin1(placed)
                               << QString::fromUtf8(message) << QString::fromUtf8(stack);
        };
        row("past a second separator, dropped", "M\n---\nS1\nS2\n---\nrest", "M", "S1\nS2");
        row("no separator", "just text\nover two lines", "just text\nover two lines", "");
        row("invalid UTF-8 replaced, not dropped", "E : caf\xe9 d\xc3\xa9j\xc3\xa0\n---\nF",
            "E : caf\uFFFD d\u00e9j\u00e0", "F");
        row("refused address", "Signal 6\n---\nF", nullptr, nullptr);
        row("a FIFO", "", nullptr, nullptr, "fifo");
        row("a link", "Signal 6\n---\nF", nullptr, nullptr, "link");
    }
    void pendingRecordIsDeletedThenSplitAndSent()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, placed);
        QFETCH(QString, message);
        QFETCH(QString, stack);
        const QString path = CrashReporter::pendingCrashPath();
        QFile::remove(path + ".target");
        QVERIFY(place(path, contents, placed));
        if (message.isNull() && placed == "file")
            Endpoints::setOverrideForTests(Endpoints::Kind::Crash, QUrl("http://example.org/c"));

        CrashReporter::sendPendingCrash();
        QCOMPARE(QFileInfo(path).exists() || QFileInfo(path).isSymLink(), placed != "file");
        if (message.isNull())
            QVERIFY(noReplyLeft() && uploads().isEmpty());
        else
            QCOMPARE(uploads(), QByteArrayList { crashReport(message, stack) });
    }

    // Errors go out at once with the caller's stack and write nothing; from another thread too.
    void reportErrorSendsCallerStackFromAnyThread()
    {
        CrashReporter::reportError(QStringLiteral("could not save"));
        std::thread([] { CrashReporter::reportError(QStringLiteral("from a worker")); }).join();
        QTRY_COMPARE(m_server->requests().size(), 2);
        QStringList seen;
        for (const QByteArray &body : uploads()) {
            const QJsonObject object = QJsonDocument::fromJson(body).object();
            const QString stack = object.value("stack").toString();
            QVERIFY2(stack.contains("tst_crashreports") && stack.count('\n') < 15,
                     qPrintable(stack));
            seen << object.value("kind").toString() + ' ' + object.value("message").toString();
        }
        seen.sort();
        QCOMPARE(seen, QStringList({ "error could not save", "error from a worker" }));
        QVERIFY(!QFile::exists(CrashReporter::pendingCrashPath()));
    }

    // Nobody waits for an upload, but a server that never answers must not keep it (and its
    // connection) alive past the deadline; a redirect could lead a report to clear text.
    void uploadIsNeitherRedirectedNorKeptWaiting_data()
    {
        QTest::addColumn<Response>("answer");
        QTest::addColumn<bool>("untilDeadline");
        QTest::newRow("redirect") << Response::redirect("/other", 307) << false;
        QTest::newRow("never answered") << Response { .neverAnswer = true } << true;
        // Nobody reads the answer: it must not be buffered either.
        QTest::newRow("answer of 200 MiB")
            << Response { .body = "{}", .fillerBytes = qint64(200) << 20 } << false;
    }
    void uploadIsNeitherRedirectedNorKeptWaiting()
    {
        QFETCH(Response, answer);
        QFETCH(bool, untilDeadline);
        constexpr std::chrono::milliseconds deadline { 300 };
        m_server->setResponse("/crash", answer);
        m_server->setResponse("/other", Response::ok("{}"));
        QElapsedTimer elapsed;
        elapsed.start();
        CrashReporter::send(QStringLiteral("crash"), QStringLiteral("m"), QStringLiteral("s"),
                            deadline);
        QCOMPARE(uploads(5000).size(), 1);
        // Qt's coarse timers may fire up to 5 % early.
        QVERIFY2((!untilDeadline || elapsed.elapsed() >= deadline.count() * 95 / 100)
                     && elapsed.elapsed() < deadline.count() + 1000,
                 qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY2(m_server->fillerSent("/crash") < 8 << 20,
                 qPrintable(QString::number(m_server->fillerSent("/crash"))));
    }

    // Titled by the first line naming an exception or a termination; a foreign or misnamed file
    // neither goes nor moves the watermark. An unlistable folder leaves none; an empty one, the
    // distant past.
    void ownReportsNewerThanTheWatermarkAreSentInNameOrder()
    {
        scan(m_folder->filePath("absent"));
        QVERIFY(!watermark());
        QCOMPARE(scan().stacks.size(), 0);
        QVERIFY(watermark() && *watermark() < at(1, 0));

        writeReport(prefix + "1000.crash", "ProblemType: Crash\nexception: x\n", at(2, 10));
        writeReport(prefix + "1001.crash", "Thread 0\nException Type: EXC_CRASH\n", at(4, 9));
        writeReport(prefix + "1002.ips", "Termination: abort\nException: E\n", at(3, 8));
        writeReport("_usr_bin_other.1000.crash", "Exception: other\n", at(6, 1));
        writeReport("x" + prefix + "1000.crash", "Exception: not at the start\n", at(6, 2));
        writeReport(prefix + "1000.crash.txt", "Exception: misnamed\n", at(6, 3));
        const Scan sent = scan();
        QCOMPARE(sent.messages,
                 QStringList({ noMessage, "Exception Type: EXC_CRASH", "Termination: abort" }));
        QCOMPARE(sent.stacks.first(), QStringLiteral("ProblemType: Crash\nexception: x\n"));
        QCOMPARE(watermark(), std::optional(at(4, 9)));
        QCOMPARE(scan().stacks.size(), 0);

        writeReport(prefix + "1003.crash", "same date as the watermark\n", at(4, 9));
        writeReport(prefix + "1004.crash", "one second later\n", at(4, 9, 1));
        QCOMPARE(scan().stacks, QStringList { "one second later\n" });
        QCOMPARE(watermark(), std::optional(at(4, 9, 1)));
    }

    // The report folder is open to every user: only this user's regular files are read, never
    // through a link (to a private key, say), never waiting on a FIFO.
    void onlyOwnRegularReportsAreRead_data()
    {
        QTest::addColumn<QString>("placed");
        QTest::addColumn<int>("sent");
        QTest::newRow("own file") << "file" << 1;
        QTest::newRow("link to another file") << "link" << 0;
        QTest::newRow("FIFO") << "fifo" << 0;
        QTest::newRow("another user's file") << "foreign" << 0;
    }
    void onlyOwnRegularReportsAreRead()
    {
        QFETCH(QString, placed);
        QFETCH(int, sent);
        const QString path = m_folder->filePath(prefix + "1000.crash");
        if (!place(path, "-----BEGIN OPENSSH PRIVATE KEY-----\n", placed))
            QSKIP("only root can give a file to another user");
        QCOMPARE(scan().stacks.size(), sent);
    }

    // A report dated years ahead is not believed: it neither goes nor takes the watermark past
    // now, and a watermark already in the future counts as now; later reports still go.
    void futureDatesHideNoLaterReport()
    {
        const QDateTime future = QDateTime::currentDateTimeUtc().addYears(5);
        writeReport(prefix + "1.crash", "from the future\n", future);
        QCOMPARE(scan().stacks.size(), 0);
        QVERIFY(watermark() <= QDateTime::currentDateTimeUtc());
        writeReport(prefix + "2.crash", "a minute ago\n",
                    QDateTime::currentDateTimeUtc().addSecs(-60));
        QCOMPARE(scan().stacks, QStringList { "a minute ago\n" });

        DefaultsStore::setValue(SettingKeys::lastCrashScan.key(), future);
        QCOMPARE(scan().stacks.size(), 0);
        const std::optional<QDateTime> now = watermark();
        QVERIFY(now && *now <= QDateTime::currentDateTimeUtc());
        writeReport(prefix + "3.crash", "just after\n", now->addMSecs(1));
        QTRY_VERIFY(QDateTime::currentDateTimeUtc() > now->addMSecs(1));
        QCOMPARE(scan().stacks, QStringList { "just after\n" });
    }

    // "é" written as e + combining acute is two UTF-16 units, one character to a reader. Only
    // the first MiB is read: the word that ends exactly there is seen, the rest of its line not.
    void reportsAreCutToCharactersAndReadOnlyUpToTheBound()
    {
        writeReport(prefix + "1.crash", QByteArray("e\xcc\x81").repeated(20000), at(7, 2));
        writeReport(prefix + "2.crash",
                    QByteArray(1024 * 1024 - 10, 'y') + "\nException Type: beyond the bound\n",
                    at(7, 3));
        const Scan sent = scan();
        QCOMPARE(sent.messages, QStringList({ noMessage, "Exception" }));
        QCOMPARE(sent.stacks[0], QStringLiteral("e\u0301").repeated(18000));
        QCOMPARE(sent.stacks[1].size(), 18000);
    }

    // Through the reporter itself: the names come from this executable's path, and every report
    // goes out as a "crash" upload.
    void systemReportsTravelAsCrashUploads()
    {
        QCOMPARE(SystemReportScan::reportNamePrefix(QStringLiteral("/opt/Veluna 2/bin/veluna")),
                 QStringLiteral("_opt_Veluna 2_bin_veluna."));
        const QString ownName = QCoreApplication::applicationFilePath().replace('/', '_');
        const QString report = QStringLiteral("Exception Type: EXC_BAD_ACCESS\nThread 0\n");
        writeReport(ownName + ".0.crash", report.toUtf8(), at(9, 1));
        CrashReporter::sendSystemCrashReports(m_folder->path());
        QCOMPARE(uploads(),
                 QByteArrayList { crashReport("Exception Type: EXC_BAD_ACCESS", report) });
    }

private:
    // The bodies received once every reply has ended (each is freed when it does).
    QByteArrayList uploads(int timeoutMs = 5000) const
    {
        if (!QTest::qWaitFor(noReplyLeft, timeoutMs))
            return {};
        QByteArrayList bodies;
        for (const LocalHttpServer::Request &request : m_server->requests())
            bodies << request.body;
        return bodies;
    }
    void writeReport(const QString &name, const QByteArray &contents, const QDateTime &modified)
    {
        QVERIFY(writeFile(m_folder->filePath(name), contents, modified));
    }
    Scan scan(const QString &folder = {})
    {
        Scan sent;
        SystemReportScan::run(folder.isEmpty() ? m_folder->path() : folder, prefix,
                              [&sent](const QString &message, const QString &stack) {
                                  sent.messages << message;
                                  sent.stacks << stack;
                              });
        return sent;
    }

    std::unique_ptr<LocalHttpServer> m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
};

QTEST_GUILESS_MAIN(TestCrashReports)
#include "tst_crashreports.moc"
