#pragma once

#include "platform/platform_brightness.h"

class PluginRegistrar;

// Dark mode read from the application palette, since Qt 6.4 cannot ask the desktop.
class DesktopBrightness : public PlatformBrightness
{
    Q_OBJECT

public:
    DesktopBrightness();

    static void registerWith(PluginRegistrar &registrar);

    bool isDark() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool paletteIsDark();

    bool m_dark = false; // the answer last signalled
};
