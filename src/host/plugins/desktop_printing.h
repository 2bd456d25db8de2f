#pragma once

#include "platform/printing.h"

class PluginRegistrar;

// Prints HTML through the Qt print dialog, which also offers printing to a PDF file.
class DesktopPrinting : public Printing
{
public:
    static void registerWith(PluginRegistrar &registrar);

    bool printHtml(const QString &jobName, const QString &html) override;
};
