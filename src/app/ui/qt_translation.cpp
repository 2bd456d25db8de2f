/*
 * Loads one Qt translation file and installs it on the application object, which must already
 * exist.
 */
#include "ui/qt_translation.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

void QtTranslation::install()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before loading, so a failed attempt is not repeated and warns only once.
    installed = true;
    // The client is written in Simplified Chinese whatever the system's locale.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        qWarning().noquote() << QStringLiteral("Qt's Chinese translation (qtbase_zh_CN.qm) is not in %1:"
                                               " Qt's own dialogs and menus speak English")
                                    .arg(folder);
        delete translator;
        return;
    }
    // Installing does not pass ownership; the translator lives on as a child of the application.
    QCoreApplication::installTranslator(translator);
}
