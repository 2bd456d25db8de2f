#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// Opens a file with the application the system associates with it.
class FileOpener : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "open_file";

    virtual bool open(const QString &path) = 0;
};
