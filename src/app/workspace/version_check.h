#pragma once

// Whether the backend offers a newer client: the version compare, the change list, the download address, and the check with its once-per-run latch.

#include "utils/json.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

class ApiService;

namespace VersionCheck {

// Whether `remote` names a version newer than `own`: the first three dot-separated parts are
// compared as integers, a missing or unreadable part counting as 0.
bool _isNewerVersion(const QString &remote, const QString &own);

// "changelog_items" when it is a list (each item's text, trimmed, empty ones left out), else
// the non-blank lines of "changelog", trimmed.
QStringList _changelogItems(const Json &record);

// The base address without its first "/api/v1" and everything after it.
QString serviceOrigin(const QString &baseUrl);

// "macos_url" when it is an http or https address with a host; anything else is taken as a
// path on the service's origin, so that a record can never send the browser to another kind
// of address. A missing one leads to the origin itself.
QString downloadAddress(const Json &record, const QString &baseUrl);

} // namespace VersionCheck

// Runs the check once after start-up and again on each update signal of the backend, until an
// update has been announced in this run or a check could not fetch the version record.
class VersionChecker : public QObject
{
    Q_OBJECT

public:
    // `showUpdate` opens the update dialog for a version record that names a newer client.
    VersionChecker(ApiService &api, QString ownVersion,
                   std::function<void(const Json &record)> showUpdate, QObject *parent = nullptr);

    // Set while a check runs, and for the rest of the run once the checking has ended.
    bool checkingVersion() const { return _checkingVersion; }

    void _startSilentUpdate();
    void _onServerUpdateSignal(const QString &latestVersion);
    QCoro::Task<void> _checkAppVersion();

private:
    ApiService &m_api;
    QString m_ownVersion;
    std::function<void(const Json &)> m_showUpdate;
    bool _checkingVersion = false;
};
