/*
 * Puts a handler in front of the one installed before. Each message is passed on through
 * present(), and critical and fatal ones go through it a second time as a tagged warning.
 */
#include "utils/error_hooks.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace ErrorHooks {
namespace {

QtMessageHandler previousHandler = nullptr;
bool installed = false;

QString originOf(const QMessageLogContext &context)
{
    // Builds without message context leave both pointers null.
    if (!context.file && !context.function)
        return QStringLiteral("(origin unknown)");
    return QStringLiteral("at %1 (%2:%3)")
        .arg(QString::fromUtf8(context.function ? context.function : "?"),
             QString::fromUtf8(context.file ? context.file : "?"))
        .arg(context.line);
}

void present(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    else
        fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void frameworkErrorHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    present(type, context, message);
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        // Calls present() directly, so the copy does not come back through this handler.
        present(QtWarningMsg, context,
                QStringLiteral("[OrvixError] ") + message + QLatin1Char('\n') + originOf(context));
    }
}

} // namespace

void installFrameworkErrorHook()
{
    // A second installation would return this very handler as the previous one, and present()
    // would then call it without end.
    if (installed)
        return;
    installed = true;
    previousHandler = qInstallMessageHandler(frameworkErrorHandler);
}

} // namespace ErrorHooks
