/*
 * Builds the main window around an empty view and starts the application inside it. The
 * constructor creates the view, places the window and registers the plug-ins; startApplication
 * then loads the shared library, looks up its entry function and passes it the view. Plug-ins are
 * therefore already registered when the entry runs.
 */
#include "main_orvix_window.h"

#include "generated_plugin_registrant.h"
#include "platform/app_entry.h"
#include "platform/platform_registry.h"

#include <QCoreApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr QSize initialSize(1280, 820);

} // namespace

MainOrvixWindow::MainOrvixWindow(QWidget *parent)
    : QMainWindow(parent)
{
    m_view = new QWidget(this);
    m_view->setObjectName(QStringLiteral("engineView"));
    auto *layout = new QVBoxLayout(m_view);
    // Without margins or spacing, whatever is added to this layout reaches the window's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(m_view);
    placeOnScreen();

    PlatformRegistry &registry = PlatformRegistry::instance();
    RegisterGeneratedPlugins(registry);
    RegisterDesktopServices(registry);
}

bool MainOrvixWindow::startApplication()
{
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/')
                         + QString::fromLatin1(AppEntry::libraryName);
    m_library.setFileName(path);
    if (!m_library.load()) {
        std::fprintf(stderr, "qiongshu_frontend: cannot load the application library: %s\n",
                     qUtf8Printable(m_library.errorString()));
        return false;
    }
    // The cast is unchecked: the library must export this symbol with exactly the signature of
    // AppEntry::Function.
    const auto entry = reinterpret_cast<AppEntry::Function>(m_library.resolve(AppEntry::symbol));
    if (!entry) {
        std::fprintf(stderr, "qiongshu_frontend: the application library %s has no entry %s\n",
                     qUtf8Printable(m_library.fileName()), AppEntry::symbol);
        return false;
    }
    entry(m_view);
    return true;
}

void MainOrvixWindow::placeOnScreen()
{
    const QScreen *screen = this->screen();
    if (!screen) {
        resize(initialSize);
        return;
    }
    // Inside the area the desktop's panels and docks leave free: a smaller screen (a laptop, or a
    // larger one at a display scale above 1) gets as much of the size as it holds.
    const QRect available = screen->availableGeometry();
    // Width and height are limited separately: with 1366x728 available, 1280x820 becomes 1280x728.
    QRect frame(QPoint(), initialSize.boundedTo(available.size()));
    frame.moveCenter(available.center());
    resize(frame.size());
    move(frame.topLeft());
}
