#include "single_instance.h"

#include "support/test_suite.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The program as the desktop starts it, on a home of its own under `home`: its data folder,
// its settings and its local sockets stay there, and no session bus is reachable.
std::unique_ptr<QProcess> startProgram(const QTemporaryDir &home)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    program->setProcessEnvironment(environment);
    program->start(QStringLiteral(QIONGSHU_FRONTEND), QStringList());
    return program;
}

QString dataFolder(const QTemporaryDir &home)
{
    return home.filePath(QStringLiteral("data/qiongshu_frontend"));
}

// Whether `program` is the copy that holds the data folder.
bool holdsTheDataFolder(const QTemporaryDir &home, const QProcess &program)
{
    return QTest::qWaitFor([&] {
        qint64 pid = 0;
        QString host, application;
        return QLockFile(SingleInstance::lockPath(dataFolder(home))).getLockInfo(&pid, &host, &application)
               && pid == program.processId();
    }, 60'000);
}

void stop(QProcess &program)
{
    program.kill();
    program.waitForFinished(10'000);
}

} // namespace

class SecondStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The user starts the program again while it runs: the running copy comes to the front and
    // the new start ends at once, without a window of its own. A copy that was killed keeps
    // nothing out: the next start runs.
    void secondStartOfTheProgram_data()
    {
        QTest::addColumn<bool>("firstKilled");
        QTest::newRow("the first copy runs") << false;
        QTest::newRow("the first copy was killed") << true;
    }
    void secondStartOfTheProgram()
    {
        QFETCH(bool, firstKilled);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("tmp")));
        const std::unique_ptr<QProcess> first = startProgram(home);
        QVERIFY(first->waitForStarted(10'000));
        QVERIFY2(holdsTheDataFolder(home, *first), "the first copy did not take the data folder");
        if (firstKilled)
            stop(*first);

        const std::unique_ptr<QProcess> second = startProgram(home);
        QVERIFY(second->waitForStarted(10'000));
        if (firstKilled) {
            QVERIFY2(holdsTheDataFolder(home, *second), "a killed copy kept the next start out");
            QCOMPARE(second->state(), QProcess::Running);
            stop(*second);
            return;
        }
        QVERIFY2(second->waitForFinished(60'000), "the second start did not end");
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QByteArray told;
        QVERIFY(QTest::qWaitFor([&] {
            told += first->readAllStandardError();
            return told.contains("[SingleInstance] another start: this copy comes to the front");
        }, 10'000));
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }
};

QIONGSHU_TEST(SecondStartTest);

#include "second_start_test.moc"
