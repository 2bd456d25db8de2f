/*
 * Runs a probe program without a display and reads its exit state and both output streams to check
 * that exceptions thrown inside Qt's event handling do not end it. The probe is a process of its
 * own, so a crash there fails a check instead of taking the test down.
 */
#include "support/test_suite.h"

#include <QProcess>
#include <QTest>

class OrvixApplicationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Exceptions thrown from a timer callback and from an event handler are logged after
    // "[OrvixError] ", each once, and the program goes on to end normally.
    void exceptionsInEventHandlersAreLoggedAndSurvived()
    {
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(HOST_EVENT_GUARD_PROBE), QStringList());
        QVERIFY2(probe.waitForFinished(60'000), "the probe did not end");

        const QString errors = QString::fromUtf8(probe.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2(probe.exitCode() == 0, qPrintable(errors));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("still running"));
        // Two prefixes in all, so with both texts found below neither error is logged twice.
        QCOMPARE(errors.count(QStringLiteral("[OrvixError] ")), 2);
        QVERIFY2(errors.contains(QStringLiteral("[OrvixError] timer callback failed")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("[OrvixError] event handler failed\nat the User event")),
                 qPrintable(errors));
    }
};

QIONGSHU_TEST(OrvixApplicationTest);

#include "orvix_application_test.moc"
