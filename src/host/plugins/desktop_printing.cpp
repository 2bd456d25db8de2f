/*
 * Prints HTML in one blocking call: the print dialog stores the user's choices in a QPrinter, and
 * a QTextDocument then lays the HTML out on that printer.
 */
#include "plugins/desktop_printing.h"

#include "platform/platform_registry.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

void DesktopPrinting::registerWith(PluginRegistrar &registrar)
{
    registrar.publish(std::make_shared<DesktopPrinting>());
}

bool DesktopPrinting::printHtml(const QString &jobName, const QString &html)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);

    // The interface answers synchronously, so this one dialog runs modally with exec().
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    dialog.setWindowTitle(jobName);
    if (dialog.exec() != QDialog::Accepted)
        return false;

    QTextDocument document;
    document.setHtml(html);
    document.print(&printer);
    // False stands for a cancelled dialog as well as a printer in its error state.
    return printer.printerState() != QPrinter::Error;
}
