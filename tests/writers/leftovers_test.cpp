/*
 * Seeds a folder with files a killed write could leave, starts the code that owns the folder, and
 * compares the file names that remain with the expected ones. The "writer" column picks both the
 * folder and the code to start. seed() has to finish before that start, because starting is what
 * clears the folder, and namesIn() looks only afterwards. The plain settings row also reads a
 * value back.
 */
#include "cases/local_db.h"
#include "panels/notes_export.h"
#include "plugins/desktop_preferences.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/test_suite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTest>

#include <memory>

// What killed writes leave beside their files (see writer_kill_test.cpp), and what the next
// start of each writer's folder leaves of it.

namespace {

const QByteArray metaLine = R"({"version":1,"format":1})";

// "name" is written now; "name|old" a day ago, as a write killed on an earlier day left it.
void seed(const QString &folder, const QString &entry)
{
    // "settings.ini.lock|old" gives two parts. Only their number is looked at later, so any text
    // after the bar would age the file.
    const QStringList parts = entry.split(QLatin1Char('|'));
    QFile file(folder + QLatin1Char('/') + parts.first());
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot seed %s", qPrintable(parts.first()));
    // The name decides the content. "vudezid_archives.db.damaged-20260101-090000" does not end in
    // ".db", so it gets the filler text and not the database line.
    if (parts.first() == QLatin1String("settings.ini"))
        file.write("[General]\ntheme=dark\n");
    else if (parts.first().endsWith(QLatin1String(".db")))
        file.write(metaLine + '\n');
    else if (!parts.first().endsWith(QLatin1String(".lock")))
        file.write("a whole copy\n"); // a lock cut off before its holder wrote its name is empty
    file.flush(); // a write at close would stamp the file again
    // The file must still be open here, since setFileTime() fails on a closed one. An entry
    // without a bar stops at the first test and keeps the current time.
    if (parts.size() > 1 && !file.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                              QFileDevice::FileModificationTime))
        qFatal("cannot age %s", qPrintable(parts.first()));
}

QStringList namesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover whose name starts with a dot would fail the
    // comparison.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // entryList() has its own order; a plain sort here matches the one the test applies to its
    // expected names.
    names.sort();
    return names;
}

} // namespace

class LeftoversTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nextStartClearsWhatKilledWritesLeft_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QStringList>("seeded");
        QTest::addColumn<QStringList>("left");
        // A suffix of six letters after "settings.ini." goes whether the file is old or new, and
        // so does the old lock. The three-letter ".bak" and the copy beside another file's name
        // stay.
        QTest::newRow("settings")
            << "settings"
            << QStringList{"settings.ini", "settings.ini.lock|old", "settings.ini.Ab3dEf|old",
                           "settings.ini.QwErTy", "other.ini.AbCdEf|old", "settings.ini.bak|old"}
            << QStringList{"settings.ini", "other.ini.AbCdEf", "settings.ini.bak"};
        // Another instance saving right now: its lock and its copy stay.
        QTest::newRow("settings being saved elsewhere")
            << "settings held"
            << QStringList{"settings.ini", "settings.ini.Ab3dEf|old"}
            << QStringList{"settings.ini", "settings.ini.Ab3dEf", "settings.ini.lock"};
        // A folder the user opens and tidies: whatever lies there may be the user's.
        QTest::newRow("export folder")
            << "exports"
            << QStringList{"批断记录_张三.html", "批断记录_张三.html.Xy3kQz|old", "批断记录_李四.html.backup|old",
                           "星盘.png.AbCdEf", "说明.txt"}
            << QStringList{"批断记录_张三.html", "批断记录_张三.html.Xy3kQz", "批断记录_李四.html.backup",
                           "星盘.png.AbCdEf", "说明.txt"};
        // Of five dated copies the three newest stay: 20260103, then 20260102 with -10 and with
        // -2. The counter is compared as a number, as text would put "-10" before "-2".
        // "damaged-notes" has no date and is kept.
        QTest::newRow("case database")
            << "database"
            << QStringList{"vudezid_archives.db", "vudezid_archives.db.damaged-20260101-090000",
                           "vudezid_archives.db.damaged-20260102-090000",
                           "vudezid_archives.db.damaged-20260102-090000-2",
                           "vudezid_archives.db.damaged-20260102-090000-10",
                           "vudezid_archives.db.damaged-20260103-090000", "vudezid_archives.db.damaged-notes"}
            << QStringList{"vudezid_archives.db", "vudezid_archives.db.damaged-20260102-090000-10",
                           "vudezid_archives.db.damaged-20260102-090000-2",
                           "vudezid_archives.db.damaged-20260103-090000", "vudezid_archives.db.damaged-notes"};
    }

    void nextStartClearsWhatKilledWritesLeft()
    {
        QFETCH(QString, writer);
        QFETCH(QStringList, seeded);
        QFETCH(QStringList, left);
        left.sort();
        FakePlatform platform;
        const QString folder = writer == QLatin1String("exports")
                                   ? platform.directories->userDocumentsDir() + QStringLiteral("/琼枢手记")
                                   : platform.directories->documentsDir();
        QVERIFY(QDir().mkpath(folder));
        for (const QString &entry : seeded)
            seed(folder, entry);
        const QString settings = folder + QStringLiteral("/settings.ini");

        if (writer == QLatin1String("settings")) {
            // Constructing the object is the start under test. Reading the theme shows that the
            // clearing left the settings themselves alone.
            DesktopPreferences preferences(settings);
            QCOMPARE(preferences.getString(QStringLiteral("theme")), std::optional<QString>(QStringLiteral("dark")));
        } else if (writer == QLatin1String("settings held")) {
            // The names are compared while the lock is held, hence the early return: QLockFile
            // removes its file when it goes out of scope.
            QLockFile held(settings + QStringLiteral(".lock"));
            QVERIFY(held.tryLock(0));
            DesktopPreferences preferences(settings);
            QCOMPARE(namesIn(folder), left);
            return;
        } else if (writer == QLatin1String("exports")) {
            QCOMPARE(NotesExport::exportFolder(), folder);
        } else {
            // Opening does the clearing, so the database is only closed again before the folder is
            // listed.
            const auto database = TestAwait::await(LocalDb::open(folder + QStringLiteral("/vudezid_archives.db")));
            database->close();
        }
        QCOMPARE(namesIn(folder), left);
    }
};

QIONGSHU_TEST(LeftoversTest);
#include "leftovers_test.moc"
