#pragma once

#include "platform/share_sheet.h"

class PluginRegistrar;

// The desktop has no share sheet: shows the file in its folder so the user can pass it on.
class DesktopShareSheet : public ShareSheet
{
public:
    static void registerWith(PluginRegistrar &registrar);

    QCoro::Task<bool> shareFile(QString path, QString text) override;
};
