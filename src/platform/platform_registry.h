#pragma once

#include "platform/platform_plugin.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

class PlatformRegistry;

// Binds one plug-in name to the registry; handed to a plug-in's registration.
class PluginRegistrar
{
public:
    PluginRegistrar(PlatformRegistry &registry, QString name);

    const QString &name() const { return m_name; }
    void publish(std::shared_ptr<PlatformPlugin> plugin);

private:
    PlatformRegistry &m_registry;
    QString m_name;
};

// The process-wide table of platform plug-ins. The host fills it before the application
// starts; the application looks each plug-in up by its interface.
class PlatformRegistry
{
public:
    static PlatformRegistry &instance();

    PluginRegistrar registrarFor(const QString &name);
    void publish(const QString &name, std::shared_ptr<PlatformPlugin> plugin);

    // The plug-in registered for T::pluginName, or null.
    template<class T>
    T *get() const
    {
        const auto it = m_plugins.constFind(QString::fromLatin1(T::pluginName));
        return it == m_plugins.cend() ? nullptr : static_cast<T *>(it->get());
    }

    // Names in the order they were first registered.
    QStringList registrationOrder() const { return m_order; }

    // Drops every plug-in; tests start each case from an empty table.
    void clear();

private:
    QHash<QString, std::shared_ptr<PlatformPlugin>> m_plugins;
    QStringList m_order;
};
