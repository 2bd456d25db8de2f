/*
 * Passes plain text to and from the system clipboard without keeping a copy, so a read also sees
 * what other programs put there.
 */
#include "plugins/desktop_clipboard.h"

#include "platform/platform_registry.h"

#include <QClipboard>
#include <QGuiApplication>

void DesktopClipboard::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopClipboard>());
}

void DesktopClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

QString DesktopClipboard::text() const
{
    return QGuiApplication::clipboard()->text();
}
