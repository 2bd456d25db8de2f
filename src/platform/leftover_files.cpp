#include "platform/leftover_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <signal.h>

namespace LeftoverFiles {

namespace {

// A lock file this much older than its content says nothing of its holder is not one being
// written right now.
constexpr std::chrono::seconds tornLockAge{5};
// QLockFile writes the whole lock in one write right after it makes the file: a lock that
// still names no holder this long after it was made lost its writer to a kill.
constexpr std::chrono::milliseconds unnamedLockAge{1000};

bool isTemporarySuffix(QStringView suffix)
{
    if (suffix.size() != 6)
        return false;
    for (const QChar c : suffix) {
        if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z') && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

bool idleFor(const QFileInfo &file, std::chrono::seconds idle)
{
    return file.lastModified().secsTo(QDateTime::currentDateTime()) >= qint64(idle.count());
}

// The lines QLockFile writes: process id, program, host, machine id, boot id.
constexpr qsizetype lockLines = 5;

// The holder a lock file names on its first line, once that line is whole.
std::optional<qint64> holderOf(const QByteArray &content)
{
    const qsizetype end = content.indexOf('\n');
    if (end <= 0)
        return std::nullopt;
    bool number = false;
    const qint64 pid = content.left(end).toLongLong(&number);
    return number && pid > 0 ? std::optional<qint64>(pid) : std::nullopt;
}

bool processRuns(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

// Removes the lock file when its holder cannot still be writing it: empty, or cut short by a
// kill before it named the holder's host, without which QLockFile would take it for another
// machine's. Answers whether a whole lock is left for QLockFile to judge.
QByteArray contentOf(const QString &path)
{
    QFile reader(path);
    return reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
}

bool removeIfTorn(const QString &lockPath)
{
    const QFileInfo file(lockPath);
    if (!file.exists())
        return false;
    QByteArray content = contentOf(lockPath);
    std::optional<qint64> holder = holderOf(content);
    if (!holder) {
        // Made a moment ago, it may still be written by a live holder: give it the time to
        // name itself. A killed holder's lock, met right after the kill, must still go, or the
        // next start would take it for a running copy's.
        const qint64 age = file.lastModified().msecsTo(QDateTime::currentDateTime());
        if (age < unnamedLockAge.count())
            QThread::msleep(unsigned(unnamedLockAge.count() - std::max<qint64>(age, 0)));
        content = contentOf(lockPath);
        holder = holderOf(content);
        if (!holder) {
            QFile::remove(lockPath);
            return false;
        }
    }
    if (content.count('\n') >= lockLines)
        return true;
    if (!processRuns(*holder) || idleFor(file, tornLockAge))
        QFile::remove(lockPath);
    return false;
}

} // namespace

void removeTemporaryCopies(const QString &folder, const QString &name, std::chrono::seconds idle)
{
    const QString pattern = name + QStringLiteral(".??????");
    const QFileInfoList candidates = QDir(folder).entryInfoList({pattern}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &candidate : candidates) {
        if (isTemporarySuffix(QStringView(candidate.fileName()).sliced(name.size() + 1)) && idleFor(candidate, idle))
            QFile::remove(candidate.filePath());
    }
}

void removeStaleLock(const QString &lockPath)
{
    // QLockFile holds "<lock>.rmlock" while it takes a stale lock over; one torn by a kill
    // would keep every later take-over out.
    removeIfTorn(lockPath + QStringLiteral(".rmlock"));
    if (!removeIfTorn(lockPath))
        return;
    QLockFile lock(lockPath);
    // QLockFile takes over a lock whose process is gone; letting go of it removes the file.
    if (lock.tryLock(0))
        lock.unlock();
}

} // namespace LeftoverFiles
