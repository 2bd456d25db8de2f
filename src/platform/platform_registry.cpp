/*
 * Keeps the table that leads from a plug-in's name to the plug-in itself; a registrar carries one
 * name and passes what it is given on to the table.
 */
#include "platform/platform_registry.h"

PluginRegistrar::PluginRegistrar(PlatformRegistry &registry, QString name)
    : m_registry(registry)
    , m_name(std::move(name))
{
}

void PluginRegistrar::publish(std::shared_ptr<PlatformPlugin> plugin)
{
    m_registry.publish(m_name, std::move(plugin));
}

PlatformRegistry &PlatformRegistry::instance()
{
    static PlatformRegistry registry;
    return registry;
}

PluginRegistrar PlatformRegistry::registrarFor(const QString &name)
{
    return PluginRegistrar(*this, name);
}

void PlatformRegistry::publish(const QString &name, std::shared_ptr<PlatformPlugin> plugin)
{
    // Publishing a name again replaces its plug-in but keeps its first place in the order.
    if (!m_plugins.contains(name))
        m_order.append(name);
    m_plugins.insert(name, std::move(plugin));
}

void PlatformRegistry::clear()
{
    m_plugins.clear();
    m_order.clear();
}
