/*
 * Hands a URL to the desktop's handler for its scheme and reports whether that succeeded.
 */
#include "plugins/desktop_url_launcher.h"

#include "platform/platform_registry.h"

#include <QDesktopServices>

void DesktopUrlLauncher::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopUrlLauncher>());
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
