/*
 * Runs the complete application window against canned answers and a hand-set clock, so that a test
 * can drive it as a user would. Construction registers the answers, then builds and shows the
 * window; a test calls settle() next, before it relies on the input screen or a finished chart.
 * signInAs() can follow to put a user in place. The finders search the live widget tree on each
 * call, so their results hold only until the screen changes.
 */
#pragma once

#include "app.h"
#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "chart/chart_provider.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"
#include "workspace/input_screen.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "support/signed_in_session.h"
#include "support/stand_in_backend.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

// The whole client on a stand-in backend that answers the charts, the place tree and the zone
// look-up, as a user meets it after start-up.
struct StandInClient
{
    using Reply = StandInBackend::Reply;

    // Members are built in this order: the services below read the backend's base URL in their
    // initialisers, so the backend has to stand above them.
    FakePlatform platform;
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    AuthService auth{backend.baseUrl().toString()};
    ManualClock clock;
    std::unique_ptr<VudezidApp> root;
    // A message dialog's answer while it is open; it closes with the window.
    std::optional<QCoro::Task<int>> pendingDialog;

    StandInClient()
    {
        // Set before the window is built, so that whatever start-up reads from this clock is the
        // same on every run.
        clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 5)));
        // The answers have to be in place before the window exists, since start-up calculates a
        // chart without any input from the test; settle() waits for that chart.
        backend.on("POST", QStringLiteral("/api/v1/chart/calculate"),
                   Reply::json(ChartFixtures::load("chart_natal.json")));
        backend.on("POST", QStringLiteral("/api/v1/chart/liunian"),
                   Reply::json(ChartFixtures::load("liunian_answer.json")));
        backend.on("GET", QStringLiteral("/api/v1/cities_3level"),
                   Reply::json(ChartFixtures::load("cities_3level.json")));
        backend.on("POST", QStringLiteral("/api/v1/timezone/resolve"),
                   Reply::json(Json{{"tz", 8.0}, {"tz_id", "Asia/Shanghai"}}));
        root = std::make_unique<VudezidApp>(api, auth, clock);
        root->resize(1280, 800);
        root->show();
        QApplication::setActiveWindow(root.get());
    }
    ~StandInClient()
    {
        // The window goes while the services, clock and backend it was given still live. The loop
        // then deletes top-level widgets left on show; hidden ones stay.
        root.reset();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                delete widget;
    }

    // Passes three stages, each with its own limit of 60 seconds, and returns false at the first
    // that runs out.
    bool settle()
    {
        // Generous: twenty walks side by side on a busy machine start slowly.
        if (!QTest::qWaitForWindowActive(root.get(), 60000))
            return false;
        if (!QTest::qWaitFor([this] { return qobject_cast<InputScreen *>(navigator()->homePage()); }, 60000))
            return false;
        // Both conditions count: before the first calculation starts nothing is loading either,
        // and a chart may be there while a later calculation still runs.
        return QTest::qWaitFor([this] {
            return root->chartProvider().lastChart() && !root->chartProvider().isLoading();
        }, 60000);
    }

    Navigator *navigator() const { return VudezidApp::navigatorKey(); }
    // Null while the home page is not yet an InputScreen, so call it after settle() has succeeded.
    InputScreen *screen() const { return qobject_cast<InputScreen *>(navigator()->homePage()); }

    void signInAs(SignedInSession::Role role)
    {
        // Registered first, so that the answer is there when refreshProfile() runs.
        backend.on("GET", QStringLiteral("/api/v1/user/profile"),
                   Reply::json(SignedInSession::profileFor(role)));
        TestAwait::await(root->authProvider().applyNewToken(QStringLiteral("tok-1")));
        TestAwait::await(root->authProvider().refreshProfile());
        api.setToken(QStringLiteral("tok-1"));
    }

    // The first visible sheet, or null when none is open.
    BottomSheet *shownSheet() const
    {
        for (auto *sheet : root->findChildren<BottomSheet *>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }

    QPushButton *buttonWithText(const QString &text) const
    {
        for (auto *button : root->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }
};
