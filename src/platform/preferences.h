#pragma once

#include "platform/platform_plugin.h"

#include <QString>
#include <QStringList>

#include <optional>

// The per-user key-value store of strings and string lists.
class Preferences : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "preferences";

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;
    // Each write returns false when the store could not keep the value.
    virtual bool setString(const QString &key, const QString &value) = 0;
    virtual bool setStringList(const QString &key, const QStringList &value) = 0;
    virtual bool remove(const QString &key) = 0;
};
