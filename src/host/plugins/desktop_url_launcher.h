#pragma once

#include "platform/url_launcher.h"

class PluginRegistrar;

// Opens links in the desktop's default browser.
class DesktopUrlLauncher : public UrlLauncher
{
public:
    static void registerWith(PluginRegistrar &registrar);

    bool launch(const QUrl &url) override;
};
