#include "panels/notes_export.h"

#include "platform/app_directories.h"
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

namespace {

// The longest name most file systems take is 255 bytes; QSaveFile writes its copy under the
// name followed by ".XXXXXX".
constexpr qsizetype longestNameBytes = 255 - 7;

QString fittingFileName(const QString &fileName)
{
    if (fileName.toUtf8().size() <= longestNameBytes)
        return fileName;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    QString stem = fileName.left(fileName.size() - extension.size());
    while (!stem.isEmpty() && (stem + extension).toUtf8().size() > longestNameBytes)
        stem.chop(stem.size() >= 2 && stem.back().isLowSurrogate() ? 2 : 1);
    return stem + extension;
}

} // namespace

QString exportFolder()
{
    // The user opens and tidies this folder; nothing here removes what lies in it.
    const QString path = Platform::plugin<AppDirectories>().userDocumentsDir() + QLatin1Char('/')
                         + QString::fromUtf8(folderName);
    if (!QFileInfo(path).isDir()) {
        if (!QDir().mkpath(path))
            throw std::runtime_error("cannot create the export folder " + path.toStdString());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

QString writeExport(const QByteArray &bytes, const QString &fileName)
{
    // The name comes from the chart; it must stay one entry of the export folder.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        throw std::runtime_error("invalid export file name");
    const QString path = exportFolder() + QLatin1Char('/') + fittingFileName(fileName);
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
