#pragma once

#include "platform/file_picker.h"

class PluginRegistrar;
class QFileDialog;

// Open and save dialogs shown window-modal with open(), so no nested event loop runs.
class DesktopFilePicker : public FilePicker
{
public:
    static void registerWith(PluginRegistrar &registrar);

    QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                 QStringList extensions) override;

    // The name filter the dialogs offer for `extensions` (without dots).
    static QString nameFilter(const QStringList &extensions);

private:
    // The chosen path once the dialog closes; nothing when it was cancelled.
    static QCoro::Task<std::optional<QString>> choose(QFileDialog *dialog);
};
