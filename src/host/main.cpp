#include "main_orvix_window.h"
#include "orvix_application.h"
#include "plugins/desktop_app_directories.h"
#include "single_instance.h"

#include "platform/platform_registry.h"

#include <QMessageBox>

namespace {

// Long enough for a copy that is still starting to answer.
constexpr std::chrono::seconds runningCopyPatience{10};

void bringToFront(QWidget &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char **argv)
{
    OrvixApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qiongshu_frontend"));
    QApplication::setApplicationVersion(QStringLiteral(QIONGSHU_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    // Two copies on one data folder would each write the case file from their own picture of it.
    SingleInstance instance(DesktopAppDirectories::dataFolder());
    switch (instance.start(runningCopyPatience)) {
    case SingleInstance::Start::first:
        break;
    case SingleInstance::Start::handedOver:
        return 0;
    case SingleInstance::Start::unreachable:
        QMessageBox::information(nullptr, QStringLiteral("琼枢手记"), QStringLiteral("琼枢手记已在运行"));
        return 1;
    }

    int status = 1;
    {
        MainOrvixWindow window;
        QObject::connect(&instance, &SingleInstance::anotherStart, &window, [&window] { bringToFront(window); });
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
