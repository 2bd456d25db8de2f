// A stand-in for the desktop's settings portal on the private session bus of with_private_bus.sh:
// it answers the colour-scheme setting and announces a change when the test sets another one.
//
//   stand_in_portal COLOR_SCHEME [--without-read-one]
//
// COLOR_SCHEME is the portal's value at start (0 none, 1 dark, 2 light). --without-read-one
// answers as an older portal, which has Read only. The test sets a new value through
// SetColorScheme on the object /control, interface org.qiongshu.test.StandInPortal.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>

#include <cstdio>

namespace {

const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

class StandInSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    StandInSettings(uint colorScheme, bool hasReadOne)
        : m_colorScheme(colorScheme)
        , m_hasReadOne(hasReadOne)
    {
    }

    void setColorScheme(uint colorScheme)
    {
        m_colorScheme = colorScheme;
        Q_EMIT SettingChanged(appearanceGroup, colorSchemeKey, QDBusVariant(m_colorScheme));
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString &group, const QString &key)
    {
        if (!m_hasReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return value(group, key);
    }

    // The older call wraps the value in a second variant.
    QDBusVariant Read(const QString &group, const QString &key)
    {
        const QDBusVariant inner = value(group, key);
        return QDBusVariant(QVariant::fromValue(inner));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    QDBusVariant value(const QString &group, const QString &key)
    {
        if (group != appearanceGroup || key != colorSchemeKey) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
            return {};
        }
        return QDBusVariant(m_colorScheme);
    }

    uint m_colorScheme;
    bool m_hasReadOne;
};

class StandInControl : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.qiongshu.test.StandInPortal")

public:
    explicit StandInControl(StandInSettings &settings)
        : m_settings(settings)
    {
    }

public Q_SLOTS:
    void SetColorScheme(uint colorScheme) { m_settings.setColorScheme(colorScheme); }

private:
    StandInSettings &m_settings;
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool isNumber = false;
    const uint colorScheme = arguments.value(1).toUInt(&isNumber);
    if (!isNumber) {
        std::fprintf(stderr, "usage: stand_in_portal COLOR_SCHEME [--without-read-one]\n");
        return 2;
    }
    StandInSettings settings(colorScheme, !arguments.contains(QStringLiteral("--without-read-one")));
    StandInControl control(settings);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The objects first, then the name: a client that sees the name finds them answering.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        || !bus.registerObject(QStringLiteral("/control"), &control, QDBusConnection::ExportAllSlots)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "stand_in_portal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "stand_in_portal.moc"
