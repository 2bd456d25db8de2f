#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// Where the application keeps its documents and its temporary files.
class AppDirectories : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "directories";

    virtual QString documentsDir() const = 0;
    // A folder private to this user (mode 0700), created when missing.
    virtual QString temporaryDir() const = 0;
};
