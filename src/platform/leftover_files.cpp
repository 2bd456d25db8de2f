#include "platform/leftover_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace LeftoverFiles {

namespace {

// A lock file this much older than its content says nothing of its holder is not one being
// written right now.
constexpr std::chrono::seconds tornLockAge{5};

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
    const QFileInfo file(lockPath);
    if (!file.exists())
        return;
    QLockFile lock(lockPath);
    qint64 pid = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&pid, &host, &application)) {
        if (idleFor(file, tornLockAge))
            QFile::remove(lockPath);
        return;
    }
    // QLockFile takes over a lock whose process is gone; letting go of it removes the file.
    if (lock.tryLock(0))
        lock.unlock();
}

} // namespace LeftoverFiles
