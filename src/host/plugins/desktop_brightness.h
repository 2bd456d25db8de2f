#pragma once

#include "platform/platform_brightness.h"

#include <QPalette>

#include <functional>

class PluginRegistrar;

// Dark mode read from the desktop's own palette, since Qt 6.4 cannot ask the desktop directly.
class DesktopBrightness : public PlatformBrightness
{
    Q_OBJECT

public:
    using PaletteReader = std::function<QPalette()>;

    // `readDesktop` gives the desktop's palette; tests stand in for a desktop changing theme.
    explicit DesktopBrightness(PaletteReader readDesktop = &DesktopBrightness::desktopPalette);

    // The palette the desktop gives the application, whatever palette the client has set.
    static QPalette desktopPalette();

    static void registerWith(PluginRegistrar &registrar);

    bool isDark() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool desktopIsDark() const;
    void rereadDesktop();

    PaletteReader m_readDesktop;
    bool m_dark = false; // the answer last signalled
    bool m_rereadPending = false;
};
