#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// Where the application keeps its data, the user's exports and its temporary files.
class AppDirectories : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "directories";

    // The program's own data folder (the case database lives here).
    virtual QString documentsDir() const = 0;
    // The folder where the user keeps documents: what the user asks to export goes below it.
    virtual QString userDocumentsDir() const = 0;
    // A folder private to this user (mode 0700), created when missing.
    virtual QString temporaryDir() const = 0;
};
