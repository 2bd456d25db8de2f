#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// The installed application's name and version.
class PackageInfo : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "package_info";

    virtual QString appName() const = 0;
    virtual QString version() const = 0;
};
