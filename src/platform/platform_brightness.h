#pragma once

#include "platform/platform_plugin.h"

#include <QObject>

// Whether the desktop is in dark mode, and when that changes.
class PlatformBrightness : public QObject, public PlatformPlugin
{
    Q_OBJECT

public:
    static constexpr const char *pluginName = "brightness";

    virtual bool isDark() const = 0;

Q_SIGNALS:
    void changed();
};
