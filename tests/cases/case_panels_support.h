#pragma once

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "cases/archive_service.h"
#include "ui/snack_bar.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"

#include <QFloat16>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// A backend, a session and the fake platform for the case panels.
struct CasePanelSetup
{
    // Members are built in this order: the services need the backend's address, and auth needs
    // authService, so moving one up would use an object not yet built.
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService authService{backend.baseUrl().toString()};
    AuthProvider auth{authService};
    QList<Json> opened;  // what the panels handed to the workspace
    int signInRequests = 0;

    std::function<void(const CaseData &)> openCase()
    {
        // Captures this, so the setup must outlive every panel that holds the callback.
        return [this](const CaseData &data) { opened.append(data); };
    }
    std::function<QCoro::Task<bool>()> refuseSignIn()
    {
        return [this] { return countSignIn(this); };
    }
    // A static coroutine with a pointer parameter, not a coroutine lambda: the pointer is copied
    // into the frame, while a lambda's captures would vanish with the lambda.
    static QCoro::Task<bool> countSignIn(CasePanelSetup *setup)
    {
        ++setup->signInRequests;
        co_return false;
    }

    void signIn(qint64 userId, bool admin = false)
    {
        backend.on("GET", "/api/v1/user/profile",
                   StandInBackend::Reply::json({{"id", userId}, {"nickname", "测试"}, {"is_admin", admin}}));
        TestAwait::await(auth.applyNewToken(QStringLiteral("tok-%1").arg(userId)));
        TestAwait::await(auth.refreshProfile());
        // Drops the sign-in traffic, so a test sees only requests made afterwards.
        backend.clearRequests();
    }
};

namespace CasePanelTest {

inline QDialog *openDialog()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("MessageDialog") && window->isVisible())
            return qobject_cast<QDialog *>(window);
    }
    return nullptr;
}

// Waits for the dialog and presses its button with this label; false when there is none.
inline bool answerDialog(const QString &label)
{
    if (!QTest::qWaitFor([] { return openDialog() != nullptr; }))
        return false;
    const auto buttons = openDialog()->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == label) {
            button->click();
            return true;
        }
    }
    return false;
}

inline QString dialogText()
{
    QDialog *dialog = openDialog();
    if (!dialog)
        return {};
    QStringList texts;
    for (QLabel *label : dialog->findChildren<QLabel *>())
        texts.append(label->text());
    return texts.join(u'|');
}

// Searches from the top-level window, not just below the widget. With several bars visible the
// last one found wins; with none the text is empty.
inline QString snackText(QWidget *widget)
{
    QString text;
    const auto bars = widget->window()->findChildren<SnackBar *>();
    for (SnackBar *bar : bars) {
        if (bar->isVisible())
            text = bar->text();
    }
    return text;
}

inline QPushButton *buttonLabelled(QWidget *root, const QString &text)
{
    const auto buttons = root->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // Visibility is judged relative to root, so this works even while root itself is not
        // shown.
        if (button->text() == text && button->isVisibleTo(root))
            return button;
    }
    return nullptr;
}

} // namespace CasePanelTest
