/*
 * Lets the user pick a file to open or a path to save to, without blocking the event loop.
 * openFile and saveFile each configure a dialog and await choose, which shows it, waits for it to
 * finish and disposes of it; an empty result means nothing was chosen. openFile then reads the
 * whole file into memory and throws if that fails, while saveFile only returns the path and writes
 * nothing.
 */
#include "plugins/desktop_file_picker.h"

#include "platform/platform_registry.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

void DesktopFilePicker::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopFilePicker>());
}

// For example ".pdf" and " docx " give "Files (*.pdf *.docx)"; blank entries are skipped, and with
// none left all files are shown.
QString DesktopFilePicker::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions) {
        const QString bare = extension.trimmed().remove(QLatin1Char('.'));
        if (!bare.isEmpty())
            patterns.append(QStringLiteral("*.") + bare);
    }
    if (patterns.isEmpty())
        return QFileDialog::tr("All files (*)");
    return QFileDialog::tr("Files (%1)").arg(patterns.join(QLatin1Char(' ')));
}

QCoro::Task<std::optional<QString>> DesktopFilePicker::choose(QFileDialog *dialog)
{
    // The dialog belongs to the active window; if that window goes away first the dialog goes
    // with it and this task is never resumed, which is harmless.
    QPointer<QFileDialog> guard(dialog);
    // Prepared before the dialog opens, so its finished signal cannot be missed.
    auto finished = qCoro(dialog, &QDialog::finished);
    dialog->open();
    const auto result = co_await std::move(finished);
    if (!guard)
        co_return std::nullopt;
    std::optional<QString> chosen;
    const QStringList files = guard->selectedFiles();
    // A cancelled dialog may still list a selection, so the result code has to be checked too.
    if (result == QDialog::Accepted && !files.isEmpty())
        chosen = files.constFirst();
    // Deferred because this may be running inside the dialog's own finished signal.
    guard->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<FilePicker::PickedFile>>
DesktopFilePicker::openFile(QString title, QStringList extensions)
{
    // With no active window the dialog has no parent, and only the deleteLater in choose frees it.
    auto *dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(extensions));

    const std::optional<QString> path = co_await choose(dialog);
    if (!path)
        co_return std::nullopt;

    QFile file(*path);
    const auto unreadable = [&file] {
        return std::runtime_error("cannot read the chosen file: "
                                  + file.errorString().toStdString());
    };
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable();
    PickedFile picked{QFileInfo(*path).fileName(), file.readAll()};
    // readAll has no failure result of its own; a read error would otherwise pass as a short or
    // empty file.
    if (file.error() != QFileDevice::NoError)
        throw unreadable();
    co_return picked;
}

QCoro::Task<std::optional<QString>>
DesktopFilePicker::saveFile(QString title, QString suggestedName, QStringList extensions)
{
    auto *dialog = new QFileDialog(QApplication::activeWindow(), title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(extensions));
    // The first extension completes a name typed without one: "report" with "pdf" becomes
    // "report.pdf".
    if (!extensions.isEmpty())
        dialog->setDefaultSuffix(extensions.constFirst().trimmed().remove(QLatin1Char('.')));
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    const std::optional<QString> path = co_await choose(dialog);
    co_return path;
}
