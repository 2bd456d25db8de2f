#pragma once

#include "platform/platform_brightness.h"
#include "plugins/desktop_color_scheme.h"

#include <QDBusConnection>
#include <QPalette>

#include <functional>

class PluginRegistrar;

// Dark mode as the desktop's settings portal tells it, followed while the client runs. Qt 6.4
// cannot ask the desktop directly, and its palette is Qt's light default on many desktops, so
// the palette decides only where no portal states a choice.
class DesktopBrightness : public PlatformBrightness
{
    Q_OBJECT

public:
    using PaletteReader = std::function<QPalette()>;

    // `readDesktop` gives the desktop's palette, `bus` the portal; tests stand in for both.
    explicit DesktopBrightness(PaletteReader readDesktop = &DesktopBrightness::desktopPalette,
                               const QDBusConnection &bus = QDBusConnection::sessionBus());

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
    DesktopColorScheme m_portal;
    bool m_dark = false; // the answer last signalled
    bool m_rereadPending = false;
};
