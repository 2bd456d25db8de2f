#pragma once

#include "platform/clipboard.h"

class PluginRegistrar;

// The system clipboard's text through QGuiApplication.
class DesktopClipboard : public Clipboard
{
public:
    static void registerWith(PluginRegistrar &registrar);

    void setText(const QString &text) override;
    QString text() const override;
};
