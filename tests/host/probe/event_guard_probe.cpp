// A small program on the host's application object: a timer callback and an event handler
// throw, and the program must live on to print its last line and end normally.

#include "orvix_application.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace {

class ThrowingReceiver : public QObject
{
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("event handler failed");
        return QObject::event(event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    OrvixApplication app(argc, argv);
    ThrowingReceiver receiver;
    QTimer::singleShot(0, &app, [] { throw std::runtime_error("timer callback failed"); });
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTimer::singleShot(50, &app, [] {
        std::puts("still running");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
