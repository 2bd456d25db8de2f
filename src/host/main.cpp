#include "main_orvix_window.h"
#include "orvix_application.h"

#include "platform/platform_registry.h"

int main(int argc, char **argv)
{
    OrvixApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qiongshu_frontend"));
    QApplication::setApplicationVersion(QStringLiteral(QIONGSHU_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    int status = 1;
    {
        MainOrvixWindow window;
        if (window.startApplication()) {
            window.show();
            status = app.exec();
        }
    }
    // Several plug-ins own Qt objects (audio source, event filter) that must go before the
    // QApplication, not with the registry's static storage after it.
    PlatformRegistry::instance().clear();
    return status;
}
