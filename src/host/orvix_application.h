#pragma once

#include <QApplication>

// The program's application object. An exception that escapes an event handler, a timer or a
// queued call would end the program inside Qt's dispatch; it is caught there instead, logged
// after "[OrvixError] " and the program goes on, as it does for other framework errors.
class OrvixApplication : public QApplication
{
    Q_OBJECT

public:
    OrvixApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
