#include "plugins/desktop_brightness.h"

#include "platform/platform_registry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QTimer>

DesktopBrightness::DesktopBrightness(PaletteReader readDesktop, const QDBusConnection &bus)
    : m_readDesktop(std::move(readDesktop))
    , m_portal(bus)
    , m_dark(desktopIsDark())
{
    connect(&m_portal, &DesktopColorScheme::changed, this, &DesktopBrightness::rereadDesktop);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void DesktopBrightness::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopBrightness>());
}

bool DesktopBrightness::isDark() const
{
    return m_dark;
}

QPalette DesktopBrightness::desktopPalette()
{
    // The application palette is the desktop's palette with the client's theme laid over it, so
    // once the client has set a theme it only tells that theme's brightness. Qt 6.4 has no
    // public call for the desktop's palette underneath; lifting the client's roles for a moment
    // shows it. Both changes happen before control returns to the event loop, so nothing is
    // painted in between.
    if (!QCoreApplication::testAttribute(Qt::AA_SetPalette))
        return QGuiApplication::palette();
    const QPalette own = QGuiApplication::palette();
    QPalette none = own;
    none.setResolveMask(0);
    QGuiApplication::setPalette(none);
    const QPalette desktop = QGuiApplication::palette();
    QGuiApplication::setPalette(own);
    return desktop;
}

bool DesktopBrightness::desktopIsDark() const
{
    if (const std::optional<bool> portalDark = m_portal.prefersDark())
        return *portalDark;
    return m_readDesktop().color(QPalette::Window).lightness() < 128;
}

void DesktopBrightness::rereadDesktop()
{
    m_rereadPending = false;
    const bool dark = desktopIsDark();
    if (dark != m_dark) {
        m_dark = dark;
        Q_EMIT changed();
    }
}

bool DesktopBrightness::eventFilter(QObject *watched, QEvent *event)
{
    // The desktop announces a new theme to every window; one reading after the last of them is
    // enough.
    if (event->type() == QEvent::ThemeChange && !m_rereadPending) {
        m_rereadPending = true;
        QTimer::singleShot(0, this, &DesktopBrightness::rereadDesktop);
    }
    return PlatformBrightness::eventFilter(watched, event);
}
