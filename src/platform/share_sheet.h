#pragma once

#include "platform/platform_plugin.h"

#include <QCoroTask>
#include <QString>

// Hands a file to the system so the user can pass it on.
class ShareSheet : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "share_sheet";

    // Completes once the sheet is done: true when the system could offer the file, false when
    // nothing could show it. Whether the user then shared it is not reported.
    virtual QCoro::Task<bool> shareFile(QString path, QString text) = 0;
};
