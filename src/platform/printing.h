#pragma once

#include "platform/platform_plugin.h"

#include <QString>

// The system print dialog for an HTML document.
class Printing : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "printing";

    // Returns false when the user cancelled or nothing could be printed.
    virtual bool printHtml(const QString &jobName, const QString &html) = 0;
};
