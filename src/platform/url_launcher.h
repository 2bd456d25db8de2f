#pragma once

#include "platform/platform_plugin.h"

#include <QUrl>

// Opens a link in the external browser.
class UrlLauncher : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "url_launcher";

    virtual bool launch(const QUrl &url) = 0;
};
