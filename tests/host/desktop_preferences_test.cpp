/*
 * Checks that DesktopPreferences brings strings and string lists back unchanged from disk, that
 * its default store can be written and cleared, and that failed writes are reported. The round
 * trip writes through one object and reads through a second one on a copied file. Setters answer
 * with a bool and getters with an optional, so a stored empty value can be told from a missing
 * one.
 */
#include "plugins/desktop_preferences.h"
#include "host_test_mode.h"
#include "support/test_suite.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class DesktopPreferencesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valuesSurviveOnDisk_data()
    {
        // Selects which of the next two columns a row uses; the other one is only filler.
        QTest::addColumn<bool>("isList");
        QTest::addColumn<QString>("string");
        QTest::addColumn<QStringList>("list");

        QTest::newRow("string") << false << QStringLiteral("zh_CN") << QStringList();
        QTest::newRow("Chinese text")
            << false << QStringLiteral("琼枢手记 · 命盘") << QStringList();
        // An empty value is still a value: the getter must return an empty string here, not
        // nullopt. The empty list row asks the same of lists.
        QTest::newRow("empty string") << false << QString() << QStringList();
        // These characters have a meaning of their own in INI text, so they show whether escaping
        // works in both directions.
        QTest::newRow("string with separators")
            << false << QStringLiteral("a, b; \"c\" = d\\e") << QStringList();
        QTest::newRow("list") << true << QString()
                              << QStringList{QStringLiteral("甲子"), QStringLiteral("乙丑"),
                                             QStringLiteral("丙寅")};
        QTest::newRow("list of one") << true << QString() << QStringList{QStringLiteral("only")};
        QTest::newRow("empty list") << true << QString() << QStringList();
        // The comma inside an item must not split it, the empty item must not vanish, and the
        // blanks around c must not be trimmed: three items in, three out.
        QTest::newRow("list with commas and blanks")
            << true << QString()
            << QStringList{QStringLiteral("a,b"), QString(), QStringLiteral(" c ")};
    }

    void valuesSurviveOnDisk()
    {
        QFETCH(bool, isList);
        QFETCH(QString, string);
        QFETCH(QStringList, list);
        const QString key = QStringLiteral("history/recent");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("preferences.ini"));
        {
            // The scope ends the writer before the file is copied, so the copy is taken after its
            // last work on the file.
            DesktopPreferences writer(file);
            QVERIFY(isList ? writer.setStringList(key, list) : writer.setString(key, string));
        }

        // QSettings shares one in-memory copy per file inside a process; reading a copy of the
        // file shows what really reached the disk.
        const QString copy = dir.filePath(QStringLiteral("copy.ini"));
        QVERIFY(QFile::copy(file, copy));
        DesktopPreferences reader(copy);
        if (isList) {
            const std::optional<QStringList> read = reader.getStringList(key);
            QVERIFY(read.has_value());
            QCOMPARE(*read, list);
        } else {
            const std::optional<QString> read = reader.getString(key);
            QVERIFY(read.has_value());
            QCOMPARE(*read, string);
        }
    }

    void defaultStoreIsPerUserAndRemovable()
    {
        DesktopPreferences preferences;
        const QString configRoot =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        QVERIFY2(preferences.fileName().startsWith(configRoot), qPrintable(preferences.fileName()));

        const QString key = QStringLiteral("session/lastUser");
        QVERIFY(preferences.setString(key, QStringLiteral("alice")));
        QCOMPARE(preferences.getString(key).value_or(QString()), QStringLiteral("alice"));
        // The object is still alive here, so the file must appear with the write itself and not
        // only on destruction.
        QVERIFY(QFile::exists(preferences.fileName()));

        QVERIFY(preferences.remove(key));
        QVERIFY(!preferences.getString(key).has_value());
        // After removal the key must be missing for both kinds of getter, not read as an empty
        // list.
        QVERIFY(!preferences.getStringList(key).has_value());
    }

    void writesReportAFileThatCannotBeWritten()
    {
        // A folder where the settings file should be: every write fails, even for root.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        DesktopPreferences preferences(dir.path());

        // Failure must come back as false, from both setters, and not as an exception.
        QVERIFY(!preferences.setString(QStringLiteral("k"), QStringLiteral("v")));
        QVERIFY(!preferences.setStringList(QStringLiteral("k"), {QStringLiteral("v")}));
    }
};

QIONGSHU_TEST(DesktopPreferencesTest);

#include "desktop_preferences_test.moc"
