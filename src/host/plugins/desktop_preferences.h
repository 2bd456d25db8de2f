#pragma once

#include "platform/preferences.h"

#include <memory>

class PluginRegistrar;
class QSettings;

// Preferences in the user's QSettings file, written through at once.
class DesktopPreferences : public Preferences
{
public:
    static constexpr const char *organization = "qiongshu";
    static constexpr const char *application = "qiongshu_frontend";

    // The per-user settings of this program. Both constructors clear what a killed save left.
    DesktopPreferences();
    // An INI file of its own; lets a second instance read what the first one wrote to disk.
    explicit DesktopPreferences(const QString &iniFile);
    ~DesktopPreferences() override;

    static void registerWith(PluginRegistrar &registrar);

    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    bool setString(const QString &key, const QString &value) override;
    bool setStringList(const QString &key, const QStringList &value) override;
    bool remove(const QString &key) override;

    QString fileName() const;

private:
    bool commit();
    // A save killed part-way leaves QSettings' lock and its copy of the file beside it.
    void clearLeftovers();

    std::unique_ptr<QSettings> m_settings;
};
