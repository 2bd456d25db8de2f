/*
 * Checks that widgets already on screen take the colours of a theme chosen while they are showing.
 * Each test saves a starting theme, builds its widgets, saves another theme and compares palettes
 * or grabbed pixels with what AppTheme holds for it. Screens supplies the signed-in session and
 * the widgets for the table of labels; the other two tests build the full window and an open
 * update card themselves. The chosen theme lives outside the widgets, so cleanup() returns it to
 * light after every test.
 */
#include "app.h"
#include "account/profile_screen.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "cases/archive_service.h"
#include "cases/panel_archives.h"
#include "cases/panel_mingku.h"
#include "theme/app_theme.h"
#include "theme/theme_transition.h"
#include "workspace/about_page.h"
#include "workspace/input_screen.h"
#include "workspace/update_dialog.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"

#include "support/await_task.h"
#include "support/manual_clock.h"
#include "support/signed_in_session.h"
#include "support/test_suite.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVariantAnimation>

#include <functional>
#include <memory>

namespace {

using Role = QColor ThemeData::*;

// Serves both as the backend's list answer and as the case handed straight to the detail view. The
// table's case line "女 · 小康 · 1990-05-01 · 08:30 · 北京" is put together from these values, so
// change both at once.
Json publicCase()
{
    return Json{{"id", 1},           {"name", "案例1"},  {"gender", "女"},       {"solar_date", "1990-05-01"},
                {"solar_time", "08:30"}, {"location", "北京"}, {"origin", "小康"}};
}

// One live screen of each kind, on a signed-in super administrator's session against the
// stand-in backend, so that every panel the screens hold is there.
struct Screens
{
    // The screens are built on this session's api and auth, so a Screens object has to outlive the
    // widget that build() returns; the test declares it first for that.
    SignedInSession session{SignedInSession::Role::superAdmin};

    Screens()
    {
        session.backend.on("GET", "/api/v1/public-cases",
                           StandInBackend::Reply::json({{"records", Json::array({publicCase()})}, {"total", 1}}));
        // The empty list matches the count in the title 登录设备（0） that the table looks for.
        session.backend.on("GET", "/api/v1/account/sessions", StandInBackend::Reply::json({{"records", Json::array()}}));
        session.backend.on("GET", "/api/v1/account/login-logs", StandInBackend::Reply::json({{"records", Json::array()}}));
    }

    // The start of the key picks the kind of screen and its end the variant: "library detail"
    // opens the panel on case 1, "library list" passes no case. A key that fits none of the first
    // three kinds is taken as a profile tab.
    std::unique_ptr<QWidget> build(const QString &screen)
    {
        std::unique_ptr<QWidget> shown;
        const auto openCase = [](const CaseData &) {};
        const auto noSignIn = []() -> QCoro::Task<bool> { co_return false; };
        if (screen.startsWith(QLatin1String("archives"))) {
            ArchiveService store;
            store.userId = 7;
            // The panel is not given this store, so the case reaches it only through what save()
            // keeps. The save is awaited so that this is done before the panel is built.
            TestAwait::await(store.save(Json{{"name", "张三"}, {"sex", "female"}, {"time", "1990-05-01 08:30"},
                                             {"city", "上海"}, {"latitude", 31.23}, {"longitude", 121.47},
                                             {"timezone", 8.0}}));
            shown = std::make_unique<PanelArchives>(session.api, *session.auth, openCase, QStringLiteral("命库"),
                                                    noSignIn);
        } else if (screen.startsWith(QLatin1String("library"))) {
            const bool detail = screen.endsWith(QLatin1String("detail"));
            shown = std::make_unique<PanelMingku>(
                session.api, *session.auth, openCase, detail ? std::optional<Json>(publicCase()) : std::nullopt,
                detail ? std::optional<qint64>(1) : std::nullopt, false,
                [](std::optional<Json>, std::optional<qint64>, bool) {}, QStringLiteral("星案"), noSignIn);
        } else if (screen == QLatin1String("about")) {
            AboutPage::Info info;
            info.version = QStringLiteral("1.2.3");
            info.contactEmail = QStringLiteral("help@example.com");
            shown = std::make_unique<AboutPage>(info, [](const QString &) {});
        } else {
            auto *profile = new ProfileScreen(session.api, *session.auth);
            // Ownership passes to the result here; the raw pointer stays in use for finding the
            // tabs.
            shown.reset(profile);
            auto *tabs = profile->findChild<QTabWidget *>(QStringLiteral("ProfileTabs"));
            for (int index = 0; index < tabs->count(); ++index) {
                // The key ends with the tab's title, so "profile 安全中心" selects 安全中心. Without a
                // match the current tab stays.
                if (screen.endsWith(tabs->tabText(index)))
                    tabs->setCurrentIndex(index);
            }
        }
        shown->resize(700, 900);
        shown->show();
        return shown;
    }
};

// The first label showing `text` that is on screen, once there is one.
QLabel *shownLabel(QWidget *screen, const QString &text)
{
    // Stays null when the wait runs out, which is why the wait's own result can be dropped.
    QLabel *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            // Visibility is judged relative to the screen, so a label on a tab page that is not
            // current is passed over.
            if (label->text() == text && label->isVisibleTo(screen)) {
                found = label;
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace

class ScreensFollowThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // The platform a test used is gone by the time cleanup() runs, so saving needs one of its
        // own.
        FakePlatform platform;
        TestAwait::await(saveTheme(QStringLiteral("light")));
    }

    // After light → dark, every live screen paints with the dark theme's colours, read from the
    // rendered label (a grab polishes it with the style sheets in force).
    void liveScreensTakeTheNewTheme_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("text");
        // Has to be a key of the map in the test function: for an unknown name the look-up there
        // would yield a null member pointer.
        QTest::addColumn<QString>("role");
        QTest::newRow("archives list, badge") << "archives list" << "本地" << "hint";
        // The longitude saved as 121.47 is shown with four decimals.
        QTest::newRow("archives detail, value") << "archives detail" << "121.4700" << "onSurface";
        QTest::newRow("library list, case line") << "library list" << "女 · 小康 · 1990-05-01 · 08:30 · 北京" << "hint";
        QTest::newRow("library detail, value") << "library detail" << "北京" << "onSurface";
        QTest::newRow("about page, title") << "about" << "关于" << "primaryText";
        QTest::newRow("about page, version") << "about" << "版本号 v1.2.3" << "hint";
        QTest::newRow("profile, account row") << "profile 账号资料" << "积分" << "hint";
        QTest::newRow("profile, card title") << "profile 账号资料" << "账号信息" << "primaryText";
        QTest::newRow("security panel, devices") << "profile 安全中心" << "登录设备（0）" << "primaryText";
        QTest::newRow("security panel, deletion") << "profile 安全中心" << "自助注销账号" << "error";
        QTest::newRow("administration, header") << "profile 管理后台" << "超级管理员" << "primaryText";
        QTest::newRow("administration, points panel") << "profile 管理后台" << "积分数量" << "hint";
    }

    void liveScreensTakeTheNewTheme()
    {
        QFETCH(QString, screen);
        QFETCH(QString, text);
        QFETCH(QString, role);
        // Pointers to members let one role name be read from the light and the dark theme alike.
        const QHash<QString, Role> roles{{"hint", &ThemeData::hint}, {"onSurface", &ThemeData::onSurface},
                                         {"primaryText", &ThemeData::primaryText}, {"error", &ThemeData::error}};
        Screens screens;
        TestAwait::await(saveTheme(QStringLiteral("light")));
        std::unique_ptr<QWidget> shown = screens.build(screen);
        // build() leaves this screen at its list; the detail opens by a press on the case's
        // button, which may appear only after a wait.
        if (screen == QLatin1String("archives detail")) {
            QTRY_VERIFY(shown->findChild<QPushButton *>(QStringLiteral("CaseDetails")));
            QPushButton *details = shown->findChild<QPushButton *>(QStringLiteral("CaseDetails"));
            QTest::mouseClick(details, Qt::LeftButton, {}, details->rect().center());
        }
        QLabel *before = shownLabel(shown.get(), text);
        QVERIFY2(before, qPrintable(text));
        (void)shown->grab();
        // The calls bind tighter than .*, so for "hint" this reads the hint member of the light
        // theme.
        QCOMPARE(before->palette().color(QPalette::WindowText), AppTheme::themeFor("light").*roles.value(role));

        TestAwait::await(saveTheme(QStringLiteral("dark")));
        QCoreApplication::processEvents();
        // Looked up afresh, because a screen may answer the switch by building its labels again,
        // and the earlier pointer would then dangle.
        QLabel *after = shownLabel(shown.get(), text);
        QVERIFY(after);
        (void)shown->grab();
        const QColor expected = AppTheme::themeFor("dark").*roles.value(role);
        QCOMPARE(after->palette().color(QPalette::WindowText), expected);
        // An opaque colour shows as such in the glyphs' cores.
        if (expected.alpha() == 255) {
            // Smoothed glyph edges are mixed with the background, so a single pixel of the exact
            // colour is enough. A translucent colour would not show unmixed, which leaves it to
            // the palette check.
            const QImage drawn = after->grab().toImage();
            bool seen = false;
            for (int y = 0; y < drawn.height() && !seen; ++y)
                for (int x = 0; x < drawn.width() && !seen; ++x)
                    seen = drawn.pixelColor(x, y) == expected;
            QVERIFY2(seen, qPrintable(expected.name(QColor::HexArgb)));
        }
    }

    // A theme change fades the window from its old look into the new one in 200 ms; the fade
    // takes no press and is gone when it ends.
    void themeChangeCrossFadesTheWindow()
    {
        FakePlatform platform;
        TestAwait::await(saveTheme(QStringLiteral("light")));
        StandInBackend backend;
        ApiService api{backend.baseUrl().toString()};
        AuthService auth{backend.baseUrl().toString()};
        ManualClock clock;
        VudezidApp root(api, auth, clock);
        root.resize(900, 700);
        root.show();
        QTRY_VERIFY(qobject_cast<InputScreen *>(VudezidApp::navigatorKey()->homePage()));

        const QColor lightPage = AppTheme::themeFor("light").pageBackground;
        const QColor darkPage = AppTheme::themeFor("dark").pageBackground;
        // The share of sampled pixels that equal the colour exactly, taking every fourth pixel
        // both ways. A 900 by 700 picture gives 225 × 175 = 39375 samples, the same number the
        // divisor yields. The image has to be at least 4 pixels wide and high, or the divisor is
        // zero.
        const auto share = [](const QImage &image, const QColor &colour) {
            qint64 count = 0;
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4)
                    count += image.pixelColor(x, y) == colour;
            return double(count) / double((image.height() / 4) * (image.width() / 4));
        };

        TestAwait::await(saveTheme(QStringLiteral("dark")));
        // Looked up straight after the save, since the fade lasts only 200 ms. It has to be a
        // direct child of the window to be found.
        auto *fade = root.findChild<ThemeTransition *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(fade);
        QVERIFY(fade->isVisible());
        QVERIFY(fade->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(fade->geometry(), root.rect());
        QCOMPARE(fade->fade()->duration(), 200);
        const QImage old = fade->picture().toImage();
        // The fade's picture has to be the old look: over a tenth of it in the light page colour,
        // as other widgets cover the rest, and not one sample in the dark one.
        QVERIFY(share(old, lightPage) > 0.1);
        QCOMPARE(share(old, darkPage), 0.0);

        // The guarded pointer turns null only when the fade is destroyed, so merely hiding it
        // would not pass. The window is grabbed after that, when no remnant of the old look can
        // lie over it.
        QPointer<ThemeTransition> guard(fade);
        QTRY_VERIFY(!guard);
        const QImage now = root.grab().toImage();
        QCOMPARE(share(now, lightPage), 0.0);
        QVERIFY(share(now, darkPage) > 0.1);
    }

    // The update card, opened in one theme and left open across a live switch, is drawn in the
    // new theme: the card, its title, the tinted version box and 立即更新.
    void openUpdateCardTakesTheNewTheme_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // The three rows form a ring, so each theme is once the start and once the target.
        QTest::newRow("宣纸 → 暗夜") << "light" << "dark";
        QTest::newRow("暗夜 → 素白") << "dark" << "pure";
        QTest::newRow("素白 → 宣纸") << "pure" << "light";
    }
    void openUpdateCardTakesTheNewTheme()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        FakePlatform platform;
        TestAwait::await(saveTheme(from));
        QWidget window;
        window.resize(700, 700);
        window.show();
        UpdateDialog::open(&window, QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), {QStringLiteral("修复若干问题")},
                           QStringLiteral("https://example.com/download"));
        // The overlay found here is used again after the switch, so the same card has to change.
        // Its children are looked up only afterwards and may have been rebuilt.
        auto *overlay = window.findChild<ModalOverlay *>(QStringLiteral("UpdateDialogOverlay"));
        QVERIFY(overlay);

        TestAwait::await(saveTheme(to));
        QCoreApplication::processEvents();
        const ThemeData &theme = AppTheme::themeFor(to);
        // One picture serves all the checks below; widget positions are mapped to window
        // coordinates to read it.
        const QImage shot = window.grab().toImage();
        const auto at = [&](QWidget *widget, QPoint point) { return shot.pixelColor(widget->mapTo(&window, point)); };
        // A translucent ink shows as its blend over the card; within 2 levels for rounding.
        const auto onCard = [&theme](const QColor &ink) {
            // Blends one channel: ink 55 at alpha 0.1 over surface 255 gives 255 + 0.1 × (55 −
            // 255) = 235. An opaque ink comes out unchanged.
            const auto mix = [&ink](int over, int under) { return qRound(under + ink.alphaF() * (over - under)); };
            return QColor(mix(ink.red(), theme.surface.red()), mix(ink.green(), theme.surface.green()),
                          mix(ink.blue(), theme.surface.blue()));
        };
        // One pixel close to the blended ink is enough, as most glyph pixels may be smoothed.
        // QRect's bottom() and right() are the last pixels inside, hence the inclusive bounds.
        const auto drawsIn = [&](QWidget *widget, const QColor &ink) {
            const QColor colour = onCard(ink);
            const QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QColor seen = shot.pixelColor(x, y);
                    if (qAbs(seen.red() - colour.red()) <= 2 && qAbs(seen.green() - colour.green()) <= 2
                        && qAbs(seen.blue() - colour.blue()) <= 2)
                        return true;
                }
            return false;
        };
        const QRect card = overlay->panelRect();
        // Sampled 8 pixels inside the left edge, away from the card's content, because the
        // comparison is exact.
        QCOMPARE(shot.pixelColor(card.left() + 8, card.center().y()), theme.surface);
        QLabel *title = shownLabel(overlay, QStringLiteral("发现新版本"));
        QVERIFY(title);
        QVERIFY(drawsIn(title, theme.bodyLarge));
        auto *versions = overlay->findChild<QWidget *>(QStringLiteral("UpdateVersions"));
        const QColor tint = at(versions, QPoint(8, versions->height() / 2));
        // The version box is a wash of the hint colour at a tenth of full opacity, so the expected
        // value is that wash blended over the card.
        const QColor expectedTint = onCard(AppTheme::withAlpha(theme.hint, 0.1));
        QVERIFY(qAbs(tint.red() - expectedTint.red()) <= 2);
        QVERIFY(qAbs(tint.green() - expectedTint.green()) <= 2);
        QVERIFY(qAbs(tint.blue() - expectedTint.blue()) <= 2);
        auto *updateNow = overlay->findChild<QPushButton *>(QStringLiteral("UpdateNow"));
        // Taken near the left edge, where the caption does not cover the button's fill.
        QCOMPARE(at(updateNow, QPoint(4, updateNow->height() / 2)), theme.primary);
        QVERIFY(drawsIn(updateNow, theme.onPrimary));
    }
};

QIONGSHU_TEST(ScreensFollowThemeTest);

#include "theme_follow_test.moc"
