#include "orvix_application.h"

#include <QDebug>
#include <QEvent>
#include <QMetaEnum>

#include <exception>

namespace {

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("an exception of unknown type");
    }
}

// Where it came from, in the form of the framework error hook's origin line.
QString originOf(const QObject *receiver, const QEvent *event)
{
    const char *type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
    return QStringLiteral("at the %1 event of a %2")
        .arg(type ? QString::fromLatin1(type) : QString::number(int(event->type())),
             QString::fromLatin1(receiver ? receiver->metaObject()->className() : "(no receiver)"));
}

} // namespace

OrvixApplication::OrvixApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool OrvixApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // Nothing may leave here: Qt's dispatch is not built to unwind.
        qWarning().noquote() << QStringLiteral("[OrvixError] ") + describe(std::current_exception())
                                    + QLatin1Char('\n') + originOf(receiver, event);
        return false;
    }
}
