/*
 * Shows a file to the user by opening the folder that holds it.
 */
#include "plugins/desktop_share_sheet.h"

#include "platform/platform_registry.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

void DesktopShareSheet::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopShareSheet>());
}

// The file name is dropped, so /a/b.pdf opens /a. The coroutine never suspends; its result is that
// of the open request.
QCoro::Task<bool> DesktopShareSheet::shareFile(QString path, QString text)
{
    Q_UNUSED(text) // a file manager window has nowhere to show an accompanying message
    const bool shown = QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    if (!shown)
        qWarning("[ShareSheet] no file manager could show the exported file's folder");
    co_return shown;
}
