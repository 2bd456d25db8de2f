/*
 * Sets a Model on a WorkspaceRail and reads the result back from outside: which buttons show and
 * in what order, their painted pixels, the signals a click gives, and the room the rail asks for.
 * A slot ending in _data fills a table, and the slot of the same name without that ending runs
 * once for each row. The helpers show the rail at a known size and paint widgets over white, so a
 * translucent theme colour has to pass through overWhite before it is compared with a pixel.
 */
#include "support/test_suite.h"

#include "workspace/workspace_rail.h"
#include "support/fake_platform.h"
#include "theme/app_theme.h"
#include "ui/fit_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using Model = WorkspaceRail::Model;

// Switches on the optional buttons: a chart brings modeToggle and collapse, showReview brings
// admin_review. selectedPanel is left at the Model's default, which tapsBecomeSignals expects to
// be "birth".
Model fullModel()
{
    Model model;
    model.hasChart = true;
    model.showReview = true;
    model.signedIn = true;
    model.accountLabel = QStringLiteral("管理");
    return model;
}

// The rail shown at `height`, so that its buttons have their places.
std::unique_ptr<WorkspaceRail> shownRail(const Model &model, int height = 900)
{
    auto rail = std::make_unique<WorkspaceRail>();
    rail->setModel(model);
    rail->resize(WorkspaceRail::railWidth, height);
    rail->show();
    return rail;
}

// The buttons on view from top to bottom.
QList<QAbstractButton *> buttonsOnView(const WorkspaceRail &rail)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : rail.findChildren<QAbstractButton *>()) {
        // isVisibleTo does not depend on the rail itself being shown; it asks whether something
        // between the rail and the button is hidden. A button merely scrolled out of sight
        // therefore still counts.
        if (button->isVisibleTo(&rail))
            buttons.append(button);
    }
    // Positions are taken in the rail's coordinates, because y() alone would be relative to the
    // button's own parent and could not be compared across containers.
    std::sort(buttons.begin(), buttons.end(), [&rail](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(&rail, QPoint()).y() < b->mapTo(&rail, QPoint()).y();
    });
    return buttons;
}

// Looks a button up by object name, such as "sizhu"; the result is null when there is none, so
// callers verify it before use.
QAbstractButton *button(const WorkspaceRail &rail, const QString &key)
{
    return rail.findChild<QAbstractButton *>(key);
}

// The widget as painted over white; a top-level window's own background left out.
QImage picture(QWidget *widget)
{
    QImage image(widget->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled first; the white also shows through
    // wherever the widget paints nothing or paints translucently.
    image.fill(Qt::white);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// What a colour looks like laid over white.
QColor overWhite(const QColor &colour)
{
    const double a = colour.alphaF();
    // Blends one channel with 255 by the alpha. A channel of 0 at alpha 0.12 gives 255 * 0.88 =
    // 224.4, rounded to 224; at alpha 0 the result is 255, so a fully transparent colour is
    // expected as plain white.
    const auto mix = [a](int channel) { return int(std::lround(channel * a + 255 * (1 - a))); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

bool sameColour(QColor a, QColor b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString describe(QColor colour)
{
    return colour.name(QColor::HexArgb);
}

// The rows of the picture holding a pixel of the colour.
QList<int> rowsInk(const QImage &image, QColor colour, int tolerance)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            if (sameColour(pixel, colour, tolerance)) {
                // One hit settles a row, so a row is listed once and the list rises from top to
                // bottom; a colour that appears nowhere gives an empty list.
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

} // namespace

class WorkspaceRailTest : public QObject
{
    Q_OBJECT

private:
    FakePlatform m_platform;

    const ThemeData &theme() const { return AppTheme::currentTheme(); }

private Q_SLOTS:
    void buttonsFollowTheModel_data()
    {
        QTest::addColumn<bool>("hasChart");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<bool>("showReview");
        QTest::addColumn<QString>("accountLabel");
        QTest::addColumn<QStringList>("buttons");

        const QStringList pages{"birth 排盘",    "sizhu 四柱", "huayao 化曜", "xiangwei 相位",
                                "piduan 批断",   "archives 星案", "anli 命库", "summary 总览"};
        const QStringList tail{"settings 设置", "about 关于"};

        // Without a chart neither modeToggle nor collapse is expected, although this row also sets
        // collapsed.
        QTest::newRow("no chart, signed out")
            << false << true << false << "登录" << pages + QStringList{"profile 登录"} + tail;
        // The review button comes between the pages and the account button, and the collapse
        // button reads "<" when collapsed and ">" when open.
        QTest::newRow("chart, collapsed, administrator")
            << true << true << true << "管理"
            << QStringList{"modeToggle 本命 流年"} + pages
                   + QStringList{"admin_review 审核", "profile 管理"} + tail
                   + QStringList{"collapse <"};
        QTest::newRow("chart, open, signed-in user")
            << true << false << false << "个人"
            << QStringList{"modeToggle 本命 流年"} + pages + QStringList{"profile 个人"} + tail
                   + QStringList{"collapse >"};
    }

    void buttonsFollowTheModel()
    {
        QFETCH(bool, hasChart);
        QFETCH(bool, collapsed);
        QFETCH(bool, showReview);
        QFETCH(QString, accountLabel);
        QFETCH(QStringList, buttons);

        Model model;
        model.hasChart = hasChart;
        model.collapsed = collapsed;
        model.showReview = showReview;
        model.accountLabel = accountLabel;
        // Shown first with everything, so that what goes must really go away.
        const auto rail = shownRail(fullModel());
        rail->setModel(model);

        QStringList shown;
        for (const QAbstractButton *b : buttonsOnView(*rail))
            shown.append(b->objectName() + QLatin1Char(' ') + b->text());
        QCOMPARE(shown, buttons);
        // Without a chart the toggle may be missing or merely hidden; both pass.
        QCOMPARE(rail->modeToggle() != nullptr && rail->modeToggle()->isVisibleTo(rail.get()), hasChart);
    }

    void buttonLooks_data()
    {
        QTest::addColumn<QString>("selectedPanel");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<QColor>("label");
        QTest::addColumn<bool>("bold");

        const ThemeData &t = theme();
        const QColor none(0, 0, 0, 0);
        const QColor faint = AppTheme::withAlpha(t.primary, 0.12);

        QTest::newRow("selected page") << "sizhu" << true << "sizhu" << t.primary << t.primary
                                       << QColor(Qt::white) << true;
        QTest::newRow("selected, lower down") << "settings" << false << "settings" << t.primary
                                              << t.primary << QColor(Qt::white) << true;
        QTest::newRow("another page") << "sizhu" << true << "birth" << none << t.divider << t.hint
                                      << false;
        QTest::newRow("account, signed in") << "sizhu" << true << "profile" << faint << t.primary
                                            << t.primary << true;
        QTest::newRow("account, signed out") << "sizhu" << false << "profile" << none << t.divider
                                             << t.hint << false;
        // The account button keeps its faint fill even when selectedPanel names it; the solid fill
        // with white text is expected for selected pages.
        QTest::newRow("account while its key is selected")
            << "profile" << true << "profile" << faint << t.primary << t.primary << true;
        QTest::newRow("collapse button") << "sizhu" << true << "collapse" << none << t.divider
                                         << t.hint << false;
    }

    void buttonLooks()
    {
        QFETCH(QString, selectedPanel);
        QFETCH(bool, signedIn);
        QFETCH(QString, key);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QFETCH(QColor, label);
        QFETCH(bool, bold);

        Model model = fullModel();
        model.selectedPanel = selectedPanel;
        model.signedIn = signedIn;
        const auto rail = shownRail(model);
        QAbstractButton *b = button(*rail, key);
        QVERIFY(b);
        QCOMPARE(b->height(), RailButton::boxHeight);

        // Between the top edge and the label, and on the top edge itself.
        const QImage image = picture(b);
        const QColor inside = image.pixelColor(b->width() / 2, 5);
        const QColor edge = image.pixelColor(b->width() / 2, 0);
        QVERIFY2(sameColour(inside, overWhite(fill)), qPrintable(describe(inside)));
        QVERIFY2(sameColour(edge, overWhite(border)), qPrintable(describe(edge)));

        const FitLabel *text = b->findChild<FitLabel *>();
        QVERIFY(text);
        QCOMPARE(text->color(), label);
        QCOMPARE(text->font().bold(), bold);
        QCOMPARE(text->font().pixelSize(), 13);
        QVERIFY(text->textScale() > 0);
    }

    void modeToggleMarksTheModeInForce_data()
    {
        QTest::addColumn<bool>("isLiunian");
        QTest::newRow("natal") << false;
        QTest::newRow("flow year") << true;
    }

    void modeToggleMarksTheModeInForce()
    {
        QFETCH(bool, isLiunian);

        Model model = fullModel();
        model.isLiunian = isLiunian;
        const auto rail = shownRail(model);
        QWidget *toggle = rail->modeToggle();
        QCOMPARE(toggle->objectName(), QStringLiteral("modeToggle"));

        const QImage image = picture(toggle);
        // Splits the toggle into an upper word, natal, and a lower one, flow year. With a height
        // of 61 the middle is 30, and row 30 already counts as lower.
        const int middle = image.height() / 2;
        // True when at least one listed row lies in the asked half. An empty list gives false, so
        // a missing colour fails the positive checks and passes the negated ones.
        const auto inHalf = [&](const QList<int> &rows, bool lower) {
            return std::any_of(rows.begin(), rows.end(), [&](int y) { return (y >= middle) == lower; });
        };
        // The green dot and the secondary colour mark one word, the dimmed colour the other.
        const QList<int> dot = rowsInk(image, QColor::fromRgba(RailModeToggle::activeDot), 0);
        // Glyph edges are blended by antialiasing, so the words are matched within 12 per channel,
        // while the dot above must hit its colour exactly.
        const QList<int> active = rowsInk(image, theme().secondary, 12);
        const QList<int> dimmed = rowsInk(image, theme().hint, 12);
        QVERIFY(inHalf(dot, isLiunian));
        QVERIFY(!inHalf(dot, !isLiunian));
        QVERIFY(inHalf(active, isLiunian));
        QVERIFY(!inHalf(active, !isLiunian));
        // The dimmed colour is required in the other half but not ruled out in the active one.
        QVERIFY(inHalf(dimmed, !isLiunian));
    }

    void tapsBecomeSignals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("signal");

        QTest::newRow("page") << "birth" << "panelSelected birth";
        QTest::newRow("last page") << "summary" << "panelSelected summary";
        QTest::newRow("review") << "admin_review" << "panelSelected admin_review";
        QTest::newRow("about") << "about" << "panelSelected about";
        QTest::newRow("switch") << "modeToggle" << "modeToggleTapped";
        QTest::newRow("account") << "profile" << "accountTapped";
        QTest::newRow("collapse") << "collapse" << "collapseTapped";
    }

    void tapsBecomeSignals()
    {
        QFETCH(QString, key);
        QFETCH(QString, signal);

        const auto rail = shownRail(fullModel());
        QVERIFY(QTest::qWaitForWindowExposed(rail.get()));
        QStringList heard;
        connect(rail.get(), &WorkspaceRail::panelSelected, this,
                [&](const QString &page) { heard.append("panelSelected " + page); });
        connect(rail.get(), &WorkspaceRail::modeToggleTapped, this, [&] { heard.append("modeToggleTapped"); });
        connect(rail.get(), &WorkspaceRail::accountTapped, this, [&] { heard.append("accountTapped"); });
        connect(rail.get(), &WorkspaceRail::collapseTapped, this, [&] { heard.append("collapseTapped"); });

        QAbstractButton *b = button(*rail, key);
        QVERIFY(b);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
        // A list of one element also fails when a click sends a second signal, for instance
        // panelSelected along with accountTapped.
        QCOMPARE(heard, QStringList{signal});
        // The rail reports; the workspace decides.
        QCOMPARE(rail->model().selectedPanel, QStringLiteral("birth"));
    }

    void preferredHeightShowsEveryButton_data()
    {
        QTest::addColumn<bool>("hasChart");
        QTest::addColumn<bool>("collapsed");

        QTest::newRow("no chart, floating") << false << true;
        QTest::newRow("chart, floating") << true << true;
        QTest::newRow("chart, open") << true << false;
    }

    void preferredHeightShowsEveryButton()
    {
        QFETCH(bool, hasChart);
        QFETCH(bool, collapsed);

        // In the application's own shapes, whose scrolling pages carry a frame for the focus ring.
        qApp->setStyleSheet(theme().styleSheet);
        // QVERIFY leaves the function on failure, so the guard is what clears the application-wide
        // style sheet in that case too. Being declared before the rails, it runs after they are
        // destroyed.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        Model model = fullModel();
        model.hasChart = hasChart;
        model.collapsed = collapsed;
        // A second rail, not shown, gives the height. It is asked after the model is set and the
        // style sheet is in force, since both bear on the room the buttons need.
        auto probe = std::make_unique<WorkspaceRail>();
        probe->setModel(model);
        const auto rail = shownRail(model, probe->preferredHeight());

        const QList<QAbstractButton *> buttons = buttonsOnView(*rail);
        QVERIFY(!buttons.isEmpty());
        for (const QAbstractButton *b : buttons) {
            // contains() demands that the whole button lies within the rail, so one cut off at the
            // bottom fails under its own name.
            const QRect place(b->mapTo(rail.get(), QPoint()), b->size());
            QVERIFY2(rail->rect().contains(place), qPrintable(b->objectName()));
        }
        // Not a pixel more than the last button needs, bar the bottom margins.
        const QAbstractButton *last = buttons.last();
        // y plus height is the first row below the last button. With a rail of 600 and a button
        // ending at 590 the rest is 10, which passes; 17 would not.
        QVERIFY(rail->height() - (last->mapTo(rail.get(), QPoint()).y() + last->height()) <= 16);
        // Nothing to scroll: no bar, and the labels keep their full size, floating or docked.
        QApplication::processEvents();
        QVERIFY(!rail->findChild<QScrollBar *>(QStringLiteral("RailScrollBar"))->isVisible());
        for (const FitLabel *label : rail->findChildren<FitLabel *>())
            if (label->isVisible() && !label->text().isEmpty())
                QVERIFY2(label->textScale() == 1, qPrintable(label->text()));
    }

    void floatingStripOrDividerLine_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("collapsed: floating strip") << true;
        QTest::newRow("open: divider line") << false;
    }

    void floatingStripOrDividerLine()
    {
        QFETCH(bool, collapsed);

        Model model = fullModel();
        model.collapsed = collapsed;
        const auto rail = shownRail(model, 400);
        const QImage image = picture(rail.get());
        const int right = image.width() - 1;

        const QColor corner = image.pixelColor(0, 0);
        const QColor atEdge = image.pixelColor(right, 10);
        const QColor leftOfEdge = image.pixelColor(right - 2, 10);
        QVERIFY2(sameColour(corner, Qt::white), qPrintable(describe(corner)));
        if (collapsed) {
            // A rounded strip on the surface colour with a shadow fading out to its left.
            QVERIFY2(sameColour(atEdge, theme().surface), qPrintable(describe(atEdge)));
            QVERIFY2(sameColour(leftOfEdge, theme().surface), qPrintable(describe(leftOfEdge)));
            // A shadow darkens, so the grey value has to fall towards the strip: 230 at column 5
            // and 250 at column 0 pass. The far value must still be below 255, or the shadow would
            // not reach the widget's left edge.
            const int shadowNear = qGray(image.pixel(5, 200));
            const int shadowFar = qGray(image.pixel(0, 200));
            QVERIFY2(shadowNear < shadowFar && shadowFar < 255,
                     qPrintable(QStringLiteral("%1 %2").arg(shadowNear).arg(shadowFar)));
        } else {
            // The divider may be translucent and is blended first. White two columns further left
            // shows that the line stays narrow and that no strip is painted when the rail is open.
            QVERIFY2(sameColour(atEdge, overWhite(theme().divider)), qPrintable(describe(atEdge)));
            QVERIFY2(sameColour(leftOfEdge, Qt::white), qPrintable(describe(leftOfEdge)));
        }
    }
};

// The Q_OBJECT class stands in a source file, so its moc output has to be included after it, or
// its meta-object would be undefined at link time.
QIONGSHU_TEST(WorkspaceRailTest);

#include "workspace_rail_test.moc"
