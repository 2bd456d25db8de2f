/*
 * Starts a probe program on a simulated screen and checks where its main window opens. Each data
 * row pairs a screen with the expected window; the test writes the screen to a JSON file, hands it
 * to Qt's offscreen platform through the child's environment, and parses the rectangles the probe
 * prints. Each row needs its own process because Qt chooses its platform when the application
 * object is created.
 */
#include "support/test_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTemporaryFile>
#include <QTest>

namespace {

// The line "<name> x y width height" of the probe's output as a rectangle.
QRect readRect(const QString &output, const QString &name)
{
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() == 5 && parts.first() == name)
            return QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
    }
    // A null rectangle: no screen contains it or equals it, so a missing line fails the checks
    // below.
    return {};
}

} // namespace

class MainWindowPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opensInsideTheScreen_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        // The usual size is 1280×820. The width fits, so x is (1366 - 1280) / 2 = 43; the height
        // is cut to 768, so y is 0.
        QTest::newRow("1366×768 laptop") << QRect(0, 0, 1366, 768) << QRect(43, 0, 1280, 768);
        // 1600 / 1.5 and 1000 / 1.5 round to 1067 and 667, both below the usual size.
        QTest::newRow("1600×1000 at scale 1.5") << QRect(0, 0, 1067, 667) << QRect(0, 0, 1067, 667);
        QTest::newRow("1920×1080") << QRect(0, 0, 1920, 1080) << QRect(320, 130, 1280, 820);
        QTest::newRow("small screen right of another") << QRect(1920, 200, 1024, 700)
                                                       << QRect(1920, 200, 1024, 700);
    }

    // The window opens inside the screen: at its usual size where that fits, else as large as
    // the screen, centred either way.
    void opensInsideTheScreen()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        const QJsonObject config{
            {QStringLiteral("windowFrameMargins"), false},
            {QStringLiteral("screens"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("probe")},
                                    {QStringLiteral("x"), screen.x()},
                                    {QStringLiteral("y"), screen.y()},
                                    {QStringLiteral("width"), screen.width()},
                                    {QStringLiteral("height"), screen.height()}}}},
        };
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(QJsonDocument(config).toJson());
        // Closing flushes the JSON for the probe to read; the file stays on disk until the object
        // is destroyed.
        file.close();

        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + file.fileName());
        probe.setProcessEnvironment(environment);
        probe.start(QStringLiteral(HOST_WINDOW_PLACEMENT_PROBE), QStringList());
        QVERIFY2(probe.waitForFinished(60'000), "the probe did not end");
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(probe.exitCode() == 0, qPrintable(QString::fromUtf8(probe.readAllStandardError())));

        // Shows that the probe really took the simulated screen, on which the window checks rest.
        QCOMPARE(readRect(output, QStringLiteral("available")), screen);
        const QRect window = readRect(output, QStringLiteral("window"));
        QVERIFY2(screen.contains(window), qPrintable(output));
        QCOMPARE(window, expected);
    }
};

QIONGSHU_TEST(MainWindowPlacementTest);

#include "main_window_placement_test.moc"
