/*
 * Finds out whether the service offers a newer client and hands that version's record to a
 * callback. The silent start and the server's signal both lead to the same detached coroutine and
 * share one latch, which stops overlapping checks and is released after a check that failed or
 * found nothing newer. The free functions compare versions and turn a record into a change list
 * and a download address.
 */
#include "workspace/version_check.h"

#include "backend/api_service.h"
#include "chart/chart_reader.h"
#include "utils/async.h"

#include <QPointer>
#include <QUrl>
#include <QtDebug>

namespace VersionCheck {

namespace {

// A missing piece, or one that is no whole number, counts as 0: "1.2" equals "1.2.0", and the last
// piece of "1.2.3-beta" is read as 0, not 3.
qint64 part(const QStringList &parts, int index)
{
    if (index >= parts.size())
        return 0;
    bool ok = false;
    const qint64 value = parts[index].toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace

bool _isNewerVersion(const QString &remote, const QString &own)
{
    const QStringList remoteParts = remote.split(QLatin1Char('.'));
    const QStringList ownParts = own.split(QLatin1Char('.'));
    for (int index = 0; index < 3; ++index) {
        const qint64 theirs = part(remoteParts, index);
        const qint64 ours = part(ownParts, index);
        if (theirs != ours)
            return theirs > ours;
    }
    return false;
}

// An array wins even when it is empty; the plain text, split into lines, is used only when there
// is none. Blank entries are dropped either way.
QStringList _changelogItems(const Json &record)
{
    QStringList items;
    const Json &list = ChartReader::member(record, "changelog_items");
    if (list.is_array()) {
        for (const Json &item : list) {
            const QString text = JsonText::textOf(item).trimmed();
            if (!text.isEmpty())
                items.append(text);
        }
        return items;
    }
    const QString changelog = ChartReader::text(record, "changelog");
    for (const QString &line : changelog.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            items.append(text);
    }
    return items;
}

QString serviceOrigin(const QString &baseUrl)
{
    const qsizetype api = baseUrl.indexOf(QStringLiteral("/api/v1"));
    return api < 0 ? baseUrl : baseUrl.left(api);
}

QString downloadAddress(const Json &record, const QString &baseUrl)
{
    const QString given = ChartReader::text(record, "macos_url").trimmed();
    const QUrl url(given);
    const QString scheme = url.scheme().toLower();
    // Only a full http or https address with a host is returned as given. Anything else is taken
    // as a path on the service: "/a.dmg" is appended as it is, "a.dmg" gets a slash in between.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        return given;
    const QString origin = serviceOrigin(baseUrl);
    if (given.isEmpty())
        return origin;
    return given.startsWith(QLatin1Char('/')) ? origin + given : origin + QLatin1Char('/') + given;
}

} // namespace VersionCheck

VersionChecker::VersionChecker(ApiService &api, QString ownVersion,
                               std::function<void(const Json &)> showUpdate, QObject *parent)
    : QObject(parent)
    , m_api(api)
    , m_ownVersion(std::move(ownVersion))
    , m_showUpdate(std::move(showUpdate))
{
}

void VersionChecker::_startSilentUpdate()
{
    Async::runDetached(_checkAppVersion());
}

void VersionChecker::_onServerUpdateSignal(const QString &)
{
    // The header's version is not trusted on its own: the record is fetched and compared.
    Async::runDetached(_checkAppVersion());
}

QCoro::Task<void> VersionChecker::_checkAppVersion()
{
    if (_checkingVersion)
        co_return;
    // Set before the first await, so a signal that arrives during the request finds it and leaves.
    _checkingVersion = true;
    QPointer<VersionChecker> self(this);
    try {
        const std::optional<Json> record = co_await m_api.checkAppVersion();
        // No record: the service cannot tell, and asking again this run would not help.
        if (!self || !record)
            co_return;
        const Json &version = ChartReader::member(*record, "version");
        if (version.is_string()
            && VersionCheck::_isNewerVersion(JsonText::textOf(version), m_ownVersion)) {
            // One announcement per run: the latch stays set.
            m_showUpdate(*record);
            co_return;
        }
        // Nothing newer, or a version that is no string: a later signal may check again.
        _checkingVersion = false;
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("[VersionCheck] ")
                                    + Async::describeException(std::current_exception());
        if (self)
            _checkingVersion = false;
    }
}
