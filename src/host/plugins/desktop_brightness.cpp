#include "plugins/desktop_brightness.h"

#include "platform/platform_registry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

DesktopBrightness::DesktopBrightness()
    : m_dark(paletteIsDark())
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void DesktopBrightness::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopBrightness>());
}

bool DesktopBrightness::isDark() const
{
    return paletteIsDark();
}

bool DesktopBrightness::paletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool DesktopBrightness::eventFilter(QObject *watched, QEvent *event)
{
    // An application filter also sees the copies of the event sent to every widget; the
    // comparison keeps it to one signal per change.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        const bool dark = paletteIsDark();
        if (dark != m_dark) {
            m_dark = dark;
            Q_EMIT changed();
        }
    }
    return PlatformBrightness::eventFilter(watched, event);
}
