#include "plugins/desktop_app_directories.h"

#include "platform/platform_registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes `path` a directory owned by this user with mode 0700 and answers whether it is one.
// The checks and the mode change work on a descriptor opened without following links, so a
// link or folder planted under the name by someone else is never used nor altered.
bool ensurePrivateDirectory(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;

    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    bool usable = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)
                  && status.st_uid == ::geteuid();
    if (usable && (status.st_mode & 07777) != 0700)
        usable = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return usable;
}

bool isPrivateDirectory(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
}

} // namespace

DesktopAppDirectories::DesktopAppDirectories()
    : DesktopAppDirectories(QDir::tempPath())
{
}

DesktopAppDirectories::DesktopAppDirectories(QString temporaryParent)
    : m_temporaryParent(std::move(temporaryParent))
{
}

void DesktopAppDirectories::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopAppDirectories>());
}

QString DesktopAppDirectories::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DesktopAppDirectories::documentsDir() const
{
    const QString dir = dataFolder();
    QDir().mkpath(dir);
    return dir;
}

QString DesktopAppDirectories::userDocumentsDir() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir.isEmpty() ? QDir::homePath() : dir;
}

QString DesktopAppDirectories::temporaryDir() const
{
    // Checked on every call: a cleaner may have removed the folder since the last one.
    if (!m_replacement.isEmpty() && isPrivateDirectory(m_replacement))
        return m_replacement;

    const QString usual = m_temporaryParent + QStringLiteral("/qiongshu-%1").arg(::geteuid());
    if (m_replacement.isEmpty() && ensurePrivateDirectory(usual))
        return usual;

    // The usual name is taken by something we cannot trust: a fresh folder, which mkdtemp
    // creates with mode 0700.
    QByteArray pattern = QFile::encodeName(usual + QStringLiteral("-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        // An empty answer would let callers write next to the file system's root.
        throw std::runtime_error("cannot create a private temporary folder in "
                                 + m_temporaryParent.toStdString());
    }
    if (m_replacement.isEmpty())
        qWarning("[Directories] %s is not a private folder of this user; using another one",
                 qUtf8Printable(usual));
    m_replacement = QFile::decodeName(pattern);
    return m_replacement;
}
