/*
 * Builds the application inside a widget supplied by the host. The exported entry starts a
 * detached coroutine and does not wait for it; the coroutine installs the error hook, awaits the
 * theme, then creates the root widget and places it in the view.
 */
#include "app.h"
#include "build_config.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "theme/app_theme.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/error_hooks.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QCoro::Task<void> startApplication(QPointer<QWidget> view)
{
    ErrorHooks::installFrameworkErrorHook();
    co_await loadTheme();
    // The view can be destroyed while the theme loads; the guarded pointer is then null and
    // nothing is built.
    if (!view)
        co_return;

    auto api = std::make_unique<ApiService>();
    auto auth = std::make_unique<AuthService>(QString::fromUtf8(BuildConfig::baseUrl));
    auto *root = new VudezidApp(std::move(api), std::move(auth), Clock::system());
    // A layout the view already has is reused, with its margins cleared.
    if (!view->layout())
        new QVBoxLayout(view);
    view->layout()->setContentsMargins(0, 0, 0, 0);
    // Adding the widget to the layout makes the view its parent, and so its owner.
    view->layout()->addWidget(root);
    view->window()->setWindowTitle(root->windowTitle());
}

} // namespace

// The one entry the host calls, with the view the application fills.
extern "C" Q_DECL_EXPORT void qiongshu_app_main(QWidget *view)
{
    Async::runDetached(startApplication(view));
}
