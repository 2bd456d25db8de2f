/*
 * Checks that DesktopAppDirectories hands out a temporary folder only its user can enter, whatever
 * already stands under the usual name. Each row plants something in a fresh parent folder, asks
 * for the directory, and then inspects both the answer and the planted entry. The test ends by
 * deleting the folder and asking the same object again.
 */
#include "plugins/desktop_app_directories.h"
#include "host_test_mode.h"
#include "support/test_suite.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What occupies the usual name before the first request.
enum class Planted { Nothing, OpenFolderOfOurs, LinkToAnotherFolder, File };

struct Entry
{
    bool exists = false;
    bool isDirectory = false;
    bool isLink = false;
    uid_t owner = 0;
    mode_t mode = 0;
};

// Uses lstat, so a symbolic link is reported as a link and not as the folder it points to. A path
// that cannot be read gives the default Entry, with exists false.
Entry inspect(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    // The mask keeps the set-id and sticky bits besides the permissions, so isPrivate accepts
    // exactly 0700 and nothing with an extra bit.
    return {true, S_ISDIR(status.st_mode), S_ISLNK(status.st_mode), status.st_uid,
            static_cast<mode_t>(status.st_mode & 07777)};
}

bool isPrivate(const QString &path)
{
    const Entry entry = inspect(path);
    return entry.exists && entry.isDirectory && entry.owner == ::geteuid() && entry.mode == 0700;
}

} // namespace

Q_DECLARE_METATYPE(Planted)

class DesktopAppDirectoriesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void temporaryDirIsPrivate_data()
    {
        QTest::addColumn<Planted>("planted");
        QTest::addColumn<bool>("keepsUsualName");

        QTest::newRow("missing: created") << Planted::Nothing << true;
        QTest::newRow("world-readable folder of ours: tightened")
            << Planted::OpenFolderOfOurs << true;
        QTest::newRow("symbolic link: not followed") << Planted::LinkToAnotherFolder << false;
        QTest::newRow("file under the name: not used") << Planted::File << false;
    }

    void temporaryDirIsPrivate()
    {
        QFETCH(Planted, planted);
        QFETCH(bool, keepsUsualName);

        QTemporaryDir parent;
        QTemporaryDir elsewhere;
        QVERIFY(parent.isValid() && elsewhere.isValid());
        // QTemporaryDir creates private folders. Opening this one to 0755 makes it visible if a
        // mode change were to go through the link.
        QVERIFY(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755) == 0);
        // For user id 1000 the name is qiongshu-1000.
        const QString usual = parent.filePath(QStringLiteral("qiongshu-%1").arg(::geteuid()));

        switch (planted) {
        case Planted::Nothing:
            break;
        case Planted::OpenFolderOfOurs:
            QVERIFY(::mkdir(QFile::encodeName(usual).constData(), 0777) == 0);
            // The umask may narrow the mode given to mkdir; chmod sets exactly 0755.
            QVERIFY(::chmod(QFile::encodeName(usual).constData(), 0755) == 0);
            break;
        case Planted::LinkToAnotherFolder:
            QVERIFY(QFile::link(elsewhere.path(), usual));
            break;
        case Planted::File: {
            QFile file(usual);
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        }

        // Must be registered before the call that warns. The test also fails if the announced
        // warning never comes.
        if (!keepsUsualName)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("not a private folder")));
        DesktopAppDirectories directories(parent.path());
        const QString dir = directories.temporaryDir();
        QCOMPARE(dir == usual, keepsUsualName);
        QVERIFY2(isPrivate(dir), qPrintable(dir));
        // A replacement, too, must lie directly inside the given parent.
        QCOMPARE(QFileInfo(dir).absolutePath(), QFileInfo(parent.path()).absoluteFilePath());

        // Whatever was planted is left as it was; a link's target keeps its mode.
        if (planted == Planted::LinkToAnotherFolder) {
            QVERIFY(inspect(usual).isLink);
            QCOMPARE(inspect(elsewhere.path()).mode, mode_t(0755));
        }
        if (planted == Planted::File)
            QVERIFY(!inspect(usual).isDirectory);

        // The answer is stable, and a folder removed by a cleaner comes back private (a
        // replacement under a fresh name, never re-created under a guessable one).
        QCOMPARE(directories.temporaryDir(), dir);
        QVERIFY(QDir(dir).removeRecursively());
        const QString again = directories.temporaryDir();
        QVERIFY2(isPrivate(again), qPrintable(again));
        // For a replacement no name is compared, since a new one may differ from the last.
        if (keepsUsualName)
            QCOMPARE(again, usual);
    }
};

QIONGSHU_TEST(DesktopAppDirectoriesTest);

#include "desktop_app_directories_test.moc"
