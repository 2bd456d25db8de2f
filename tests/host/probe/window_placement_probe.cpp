// A small program that makes the main window, as the host does at start, on the screens the
// platform gives it, and prints where the window opens and what the screen has free.

#include "main_orvix_window.h"

#include "platform/platform_registry.h"

#include <QApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int status = 1;
    {
        MainOrvixWindow window;
        window.show();
        if (window.windowHandle() && window.screen()) {
            const QRect frame = window.frameGeometry();
            const QRect available = window.screen()->availableGeometry();
            std::printf("window %d %d %d %d\navailable %d %d %d %d\n", frame.x(), frame.y(), frame.width(),
                        frame.height(), available.x(), available.y(), available.width(), available.height());
            status = 0;
        }
    }
    PlatformRegistry::instance().clear();
    return status;
}
