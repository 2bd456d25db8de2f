/*
 * Interface for the clipboard as plain text, with synchronous calls that each platform's
 * implementation supplies.
 */
#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// The system clipboard's text.
class Clipboard : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "clipboard";

    virtual void setText(const QString &text) = 0;
    virtual QString text() const = 0;
};
