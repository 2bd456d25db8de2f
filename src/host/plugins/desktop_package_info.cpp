/*
 * Answers the program's name and version from QCoreApplication at each call, so values set after
 * registration are still seen.
 */
#include "plugins/desktop_package_info.h"

#include "platform/platform_registry.h"

#include <QCoreApplication>

void DesktopPackageInfo::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopPackageInfo>());
}

QString DesktopPackageInfo::appName() const
{
    return QCoreApplication::applicationName();
}

QString DesktopPackageInfo::version() const
{
    return QCoreApplication::applicationVersion();
}
