#include "panels/notes_export.h"

#include "platform/app_directories.h"
#include "platform/leftover_files.h"
#include "starchart/star_chart_widget.h"
#include "utils/platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <stdexcept>

namespace NotesExport {

QString exportFolder()
{
    const QString path = Platform::plugin<AppDirectories>().temporaryDir() + QLatin1Char('/')
                         + QLatin1String(folderName);
    if (!QFileInfo(path).isDir()) {
        if (!QDir().mkpath(path))
            throw std::runtime_error("cannot create the export folder");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    LeftoverFiles::removeTemporaryCopies(path, QString(), LeftoverFiles::exportIdle);
    return path;
}

QString writeToTemp(const QByteArray &bytes, const QString &fileName)
{
    // The name comes from the chart; it must stay one entry of the export folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        throw std::runtime_error("invalid export file name");
    const QString path = exportFolder() + QLatin1Char('/') + fileName;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
    if (!QFileInfo(path).lastModified().isValid())
        throw std::runtime_error("the written file cannot be read back");
    return path;
}

QByteArray chartPng(const StarChartWidget &chart, double pixelRatio)
{
    const QImage image = chart.renderToImage(pixelRatio);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace NotesExport
