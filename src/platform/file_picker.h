#pragma once

#include "platform/platform_plugin.h"

#include <QByteArray>
#include <QCoroTask>
#include <QStringList>

#include <optional>

// Native open and save dialogs for files.
class FilePicker : public PlatformPlugin
{
public:
    static constexpr const char *pluginName = "file_picker";

    struct PickedFile
    {
        QString name;
        QByteArray bytes;
    };

    // Lets the user choose one file whose extension is one of `extensions` (without dots) and
    // reads it; nothing when the dialog was cancelled. Fails when the file cannot be read.
    virtual QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList extensions) = 0;

    // Asks where to save a file; the chosen path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName,
                                                         QStringList extensions) = 0;
};
