/*
 * Connects the input screen to the version check. setUpVersionCheck creates the checker and has to
 * run before the two forwarding methods, which dereference it directly. A server signal passes
 * through the screen to the checker, which can call back with a record to open the update dialog.
 */
#include "workspace/input_screen.h"

#include "backend/api_service.h"
#include "build_config.h"
#include "chart/chart_reader.h"
#include "platform/url_launcher.h"
#include "ui/snack_bar.h"
#include "utils/platform.h"
#include "workspace/update_dialog.h"
#include "workspace/version_check.h"

#include <QUrl>
#include <QtDebug>

void InputScreen::setUpVersionCheck()
{
    m_versionCheck = new VersionChecker(
        m_api, QString::fromUtf8(BuildConfig::clientVersion),
        [this](const Json &record) { _showUpdateDialog(record); }, this);
    // The slot is shared by every client; the newest workspace takes it over.
    QPointer<InputScreen> self(this);
    // Registered after the checker exists, so a signal finds it in place. The callback can outlive
    // this screen; the QPointer is then null and the signal is ignored.
    ApiService::setOnUpdateSignal([self](const QString &latestVersion) {
        if (self)
            self->_onServerUpdateSignal(latestVersion);
    });
}

void InputScreen::_startSilentUpdate()
{
    m_versionCheck->_startSilentUpdate();
}

void InputScreen::_onServerUpdateSignal(const QString &latestVersion)
{
    m_versionCheck->_onServerUpdateSignal(latestVersion);
}

void InputScreen::_showUpdateDialog(const Json &record)
{
    const QString address = VersionCheck::downloadAddress(record, m_api.baseUrl());
    UpdateDialog *dialog = UpdateDialog::open(this, QString::fromUtf8(BuildConfig::clientVersion),
                                              ChartReader::text(record, "version"),
                                              VersionCheck::_changelogItems(record), address);
    connect(dialog, &UpdateDialog::updateRequested, this, [this](const QString &link) {
        // Stays false both when launch reports failure and when it throws, so either way the
        // message shows the link for opening by hand.
        bool launched = false;
        try {
            launched = Platform::plugin<UrlLauncher>().launch(QUrl(link));
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("[UpdateDialog] ") + QString::fromUtf8(error.what());
        }
        if (!launched)
            SnackBar::show(this, QStringLiteral("无法启动下载，请手动访问：") + link);
    });
}
