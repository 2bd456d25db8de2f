/*
 * Hands a local file to the desktop's URL handler and returns whether that reported success.
 */
#include "plugins/desktop_file_opener.h"

#include "platform/platform_registry.h"

#include <QDesktopServices>
#include <QUrl>

void DesktopFileOpener::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopFileOpener>());
}

bool DesktopFileOpener::open(const QString &path)
{
    // fromLocalFile keeps characters such as # and ? as part of the path.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
