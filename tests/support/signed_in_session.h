#pragma once

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/stand_in_backend.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>

#include <memory>

// A signed-in session against the stand-in backend, as a plain user, an administrator or a
// super administrator, with the shared client the account views are handed.
struct SignedInSession
{
    enum class Role { user, admin, superAdmin };

    FakePlatform platform;
    StandInBackend backend;
    AuthService service{backend.baseUrl().toString()};
    ApiService api{backend.baseUrl().toString()};
    std::unique_ptr<AuthProvider> auth = std::make_unique<AuthProvider>(service);

    static Json profileFor(Role role)
    {
        Json profile = {{"id", 7},
                        {"email", "Ming@Example.com"},
                        {"nickname", "明"},
                        {"points", 120},
                        {"created_at", "2025-01-02T03:04:05Z"},
                        {"last_login_at", "2025-03-04T05:06:07+08:00"},
                        {"has_password", true},
                        {"is_admin", role != Role::user},
                        {"is_super_admin", role == Role::superAdmin}};
        return profile;
    }

    explicit SignedInSession(Role role = Role::user) { signIn(profileFor(role)); }
    ~SignedInSession() { auth.reset(); }

    void signIn(const Json &profile)
    {
        backend.on("GET", "/api/v1/user/profile", StandInBackend::Reply::json(profile));
        TestAwait::await(auth->applyNewToken(QStringLiteral("tok-1")));
        TestAwait::await(auth->refreshProfile());
        backend.clearRequests();
    }

    // The dialog that is open now, or null.
    static QDialog *openDialog()
    {
        for (QWidget *widget : QApplication::allWidgets())
            if (auto *dialog = qobject_cast<QDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        return nullptr;
    }

    // Presses the open dialog's button with this text; false when there is none.
    static bool pressDialogButton(const QString &text)
    {
        QDialog *dialog = openDialog();
        if (!dialog)
            return false;
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == text) {
                button->click();
                return true;
            }
        return false;
    }
};
