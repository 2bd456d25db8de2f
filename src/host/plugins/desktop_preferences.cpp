#include "plugins/desktop_preferences.h"

#include "platform/leftover_files.h"
#include "platform/platform_registry.h"

#include <QFileInfo>
#include <QLockFile>
#include <QSettings>

DesktopPreferences::DesktopPreferences()
    : m_settings(std::make_unique<QSettings>(QString::fromLatin1(organization),
                                             QString::fromLatin1(application)))
{
    clearLeftovers();
}

DesktopPreferences::DesktopPreferences(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
    clearLeftovers();
}

void DesktopPreferences::clearLeftovers()
{
    const QFileInfo file(m_settings->fileName());
    const QString lockPath = file.filePath() + QStringLiteral(".lock");
    LeftoverFiles::removeStaleLock(lockPath);
    // QSettings saves under this lock: while it is held here no save is under way, so every
    // copy beside the file is one that a killed save left.
    QLockFile lock(lockPath);
    if (lock.tryLock(0))
        LeftoverFiles::removeTemporaryCopies(file.absolutePath(), file.fileName(), std::chrono::seconds(0));
}

DesktopPreferences::~DesktopPreferences() = default;

void DesktopPreferences::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopPreferences>());
}

QString DesktopPreferences::fileName() const
{
    return m_settings->fileName();
}

std::optional<QString> DesktopPreferences::getString(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QStringList> DesktopPreferences::getStringList(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    // The INI form keeps no list type: an empty list reads back as an invalid value and a
    // one-element list as a plain string.
    if (!value.isValid())
        return QStringList();
    switch (value.typeId()) {
    case QMetaType::QStringList:
        return value.toStringList();
    case QMetaType::QString:
        return QStringList{value.toString()};
    default:
        return std::nullopt;
    }
}

bool DesktopPreferences::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    return commit();
}

bool DesktopPreferences::setStringList(const QString &key, const QStringList &value)
{
    m_settings->setValue(key, value);
    return commit();
}

bool DesktopPreferences::remove(const QString &key)
{
    m_settings->remove(key);
    return commit();
}

bool DesktopPreferences::commit()
{
    m_settings->sync();
    if (m_settings->status() == QSettings::NoError)
        return true;
    // QSettings keeps its first error for good; a fresh object lets the next write report
    // its own outcome.
    const QString file = m_settings->fileName();
    const QSettings::Format format = m_settings->format();
    m_settings = std::make_unique<QSettings>(file, format);
    return false;
}
