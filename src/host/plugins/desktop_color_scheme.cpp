#include "plugins/desktop_color_scheme.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The window opens in the scheme read here, so the read may hold the start for a moment, but
// never long: a portal that does not answer in time counts as none.
constexpr int startReadTimeoutMs = 1000;

// The portal's values: 0 no preference, 1 dark, 2 light; anything else is no preference too.
std::optional<bool> prefersDarkFrom(QVariant value)
{
    // Read, the older call, wraps the value in one more variant than ReadOne does.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool isNumber = false;
    const uint scheme = value.toUInt(&isNumber);
    if (!isNumber)
        return std::nullopt;
    if (scheme == 1)
        return true;
    if (scheme == 2)
        return false;
    return std::nullopt;
}

} // namespace

DesktopColorScheme::DesktopColorScheme(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected())
        return;
    // The slot is found by its signature's type names, and a name is known only once its type
    // has been registered: before the first reply that carries a variant, nothing has done that.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first read, so a change made in between is not lost. By path and
    // interface alone: a subscription by the service's name misses the signals that arrive
    // before the bus has told who owns that name, and a portal started later has a new owner.
    m_bus.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    m_prefersDark = readAtStart();
}

std::optional<bool> DesktopColorScheme::readAtStart()
{
    // ReadOne where the portal has it, else Read, which every version has.
    for (const QString &method : {QStringLiteral("ReadOne"), QStringLiteral("Read")}) {
        QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, method);
        call << appearanceGroup << colorSchemeKey;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, startReadTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return prefersDarkFrom(reply.arguments().constFirst());
        // Only a portal without ReadOne is worth asking again; no portal, or one that failed or
        // kept silent, will not answer Read either.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.UnknownMethod"))
            return std::nullopt;
    }
    return std::nullopt;
}

void DesktopColorScheme::onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey)
        take(prefersDarkFrom(value.variant()));
}

void DesktopColorScheme::take(std::optional<bool> prefersDark)
{
    if (prefersDark == m_prefersDark)
        return;
    m_prefersDark = prefersDark;
    Q_EMIT changed();
}
