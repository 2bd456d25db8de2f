#pragma once

#include "platform/file_opener.h"

class PluginRegistrar;

// Opens a local file with the desktop's associated application.
class DesktopFileOpener : public FileOpener
{
public:
    static void registerWith(PluginRegistrar &registrar);

    bool open(const QString &path) override;
};
