/*
 * Walks the account button through one session in a fully built application: signed out it brings
 * up an overlay, signed in it pushes the profile page, and logging out from there ends on a home
 * page without a token. The account, token and page stack carry over from step to step, so the
 * order matters. The rail's signal is emitted directly instead of clicking the button, and the
 * navigator's depth and top route show where each step led.
 */
#include "app.h"
#include "account/auth_provider.h"
#include "account/profile_screen.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "workspace/input_screen.h"
#include "workspace/workspace_rail.h"

#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/signed_in_session.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QTest>

class ProfileRouteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The account button opens the profile page while signed in; logging out there leaves a
    // fresh workspace with no profile page on the stack.
    void accountButtonOpensTheProfileAndLogoutReturnsHome()
    {
        FakePlatform platform;
        StandInBackend backend;
        ApiService api{backend.baseUrl().toString()};
        AuthService auth{backend.baseUrl().toString()};
        ManualClock clock;
        // Both replies are registered before the application exists, so they are ready when the
        // profile refresh and the logout ask for them.
        backend.on("GET", "/api/v1/user/profile",
                   StandInBackend::Reply::json(SignedInSession::profileFor(SignedInSession::Role::user)));
        backend.on("POST", "/api/v1/account/logout", StandInBackend::Reply::json({{"ok", true}}));
        auto root = std::make_unique<VudezidApp>(api, auth, clock);
        root->resize(900, 700);
        root->show();
        Navigator *navigator = VudezidApp::navigatorKey();
        QTRY_VERIFY(qobject_cast<InputScreen *>(navigator->homePage()));
        auto *rail = navigator->homePage()->findChild<WorkspaceRail *>();
        QVERIFY(rail);

        // Signed out it opens the sign-in form instead; closing that changes nothing.
        Q_EMIT rail->accountTapped();
        ModalOverlay *overlay = nullptr;
        QTRY_VERIFY((overlay = root->findChild<ModalOverlay *>()));
        // The overlay is polled for on both sides of the key press, since neither its appearance
        // nor its removal has to happen within the call that causes it.
        QTest::keyClick(overlay, Qt::Key_Escape);
        QTRY_VERIFY(!root->findChild<ModalOverlay *>());
        QCOMPARE(navigator->depth(), 1);

        // The token goes in first, because the profile request that follows is made on behalf of
        // that session.
        TestAwait::await(root->authProvider().applyNewToken(QStringLiteral("tok-1")));
        TestAwait::await(root->authProvider().refreshProfile());
        Q_EMIT rail->accountTapped();
        QCOMPARE(navigator->topRouteName(), QStringLiteral("/profile"));
        auto *profile = qobject_cast<ProfileScreen *>(navigator->topPage());
        QVERIFY(profile);
        QCOMPARE(profile->tabs()->count(), 5);

        TestAwait::await(profile->_logout());
        // The depth was 1 before the profile opened, so 2 with /home on top means a page was
        // added, not a plain return to the single home page.
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->topRouteName(), QStringLiteral("/home"));
        QVERIFY(!root->authProvider().token());
        root.reset();
    }
};

QIONGSHU_TEST(ProfileRouteTest);

#include "profile_route_test.moc"
