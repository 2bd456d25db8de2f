#pragma once

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;

// The light or dark choice the desktop publishes through the settings portal of the session bus,
// read once at start and followed while the client runs. Empty where no portal answers or the
// desktop states no preference.
class DesktopColorScheme : public QObject
{
    Q_OBJECT

public:
    explicit DesktopColorScheme(const QDBusConnection &bus, QObject *parent = nullptr);

    // True for dark, false for light.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    std::optional<bool> readAtStart();
    void take(std::optional<bool> prefersDark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
};
