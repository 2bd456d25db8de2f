#pragma once

#include "platform/package_info.h"

class PluginRegistrar;

// The name and version the program gave its QCoreApplication.
class DesktopPackageInfo : public PackageInfo
{
public:
    static void registerWith(PluginRegistrar &registrar);

    QString appName() const override;
    QString version() const override;
};
