/*
 * Drives a PanelSummary through its own widgets: it presses the copy button, reads labels, and
 * measures the layout of palace cells and the planet table. Tests that press the button create a
 * FakePlatform before the panel, so the copied text lands in a fake clipboard where it can be
 * compared with golden reports. Layout tests resize the panel, let pending events run, and then
 * read geometry or pixels; reading earlier could give the old layout. Themes are application-wide
 * state, so the tests that change them hold a guard that restores the default look at the end of
 * their scope.
 */
#include "support/test_suite.h"

#include "panels/report_fixtures.h"
#include "platform/platform_registry.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"
#include "theme/app_theme.h"
#include "ui/snack_bar.h"
#include "panels/panel_summary.h"
#include "panels/report_text.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace {

// Makes the copy fail by throwing. The exception's text matters: failedCopyShowsNoMessage expects
// it in the logged warning.
class FailingClipboard : public Clipboard
{
public:
    void setText(const QString &) override { throw std::runtime_error("clipboard unavailable"); }
    QString text() const override { return {}; }
};

std::shared_ptr<const Json> natalChart()
{
    return std::make_shared<const Json>(ReportFixtures::load("chart_natal.json"));
}

// Joins the natal chart with the flow-year answer into a separate map. The panel takes both maps,
// and passing null for this one is how the tests ask for a report without a flow year.
std::shared_ptr<const Json> mergedChart(const Json &natal)
{
    return std::make_shared<const Json>(
        ReportFixtures::merged(natal, ReportFixtures::load("liunian_answer.json")));
}

// Collects hidden labels too, so a word missing from the result is in no QLabel under the root at
// all.
QStringList labelTexts(const QWidget *root)
{
    QStringList texts;
    const auto labels = root->findChildren<QLabel *>();
    for (const QLabel *label : labels)
        texts << label->text();
    return texts;
}

// A message that has been replaced or has run out may still exist as a hidden child, so visibility
// decides. A child of a window that is not shown is not visible either, which is why the tests
// show the panel first.
QList<SnackBar *> visibleMessages(const QWidget *window)
{
    QList<SnackBar *> shown;
    const auto bars = window->findChildren<SnackBar *>();
    for (SnackBar *bar : bars) {
        if (bar->isVisible())
            shown << bar;
    }
    return shown;
}

// Puts one of the application's themes in force, as the root does.
void applyTheme(const QString &key)
{
    // Palette, style sheet and chart colours are set separately and belong together; changing one
    // alone would mix two themes.
    const ThemeData &theme = AppTheme::themeFor(key);
    qApp->setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    AppTheme::updateChartColors(key);
}

// Puts a theme in force until the returned guard goes, then the default look again.
[[nodiscard]] auto themeForScope(const QString &key)
{
    // The caller has to keep the guard in a named variable. A discarded guard would run at once
    // and undo the theme before anything is drawn, hence the nodiscard.
    applyTheme(key);
    return qScopeGuard([] {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        AppTheme::updateChartColors(QStringLiteral("dark"));
    });
}

} // namespace

class PanelSummaryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void copyPutsTheWholeReportOnTheClipboard()
    {
        // Declared before the panel, platform and clock are destroyed after it, so both outlast
        // the panel that works with them.
        FakePlatform platform;
        ManualClock clock;
        const auto natal = natalChart();
        const auto merged = mergedChart(*natal);
        // The manual clock lets the test move the message's time by hand instead of waiting for
        // it.
        PanelSummary panel(natal, merged, ReportFixtures::birth(), nullptr, clock);
        panel.resize(720, 900);
        panel.show();

        auto *copy = panel.findChild<QPushButton *>("PanelSummaryCopy");
        QVERIFY(copy);
        QCOMPARE(copy->text(), "一键复制");
        QVERIFY(copy->isEnabled());
        QVERIFY(!copy->icon().isNull());

        QTest::mouseClick(copy, Qt::LeftButton);

        QCOMPARE(platform.clipboard->copied, ReportFixtures::golden("report_liunian.txt"));
        const QList<SnackBar *> shown = visibleMessages(&panel);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->text(), "已复制完整排盘数据到剪贴板");

        // The message stays for two seconds, not the bar's usual four.
        const QPointer<SnackBar> message = shown.first();
        // Tests both sides of the limit: at 1999 ms the message must still be there, and one more
        // millisecond completes the 2000 after which it must be gone.
        clock.advance(1999);
        QVERIFY(message && message->isVisible());
        clock.advance(1);
        // The bar may be deleted or merely hidden when its time is up. QPointer turns null on
        // deletion, so either outcome can be checked without touching a dead object.
        QVERIFY(!message || !message->isVisible());
    }

    void withoutFlowYearOnlyTheNatalPartIsShownAndCopied()
    {
        // A lingfan chart, or no flow year merged yet: the workspace hands no flow-year map.
        FakePlatform platform;
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.resize(720, 900);
        panel.show();

        const QStringList texts = labelTexts(&panel);
        // Shows that the labels were really collected; on an empty list the absence check below
        // would hold without proving anything.
        QVERIFY(texts.contains("八、恩难仇用"));
        QVERIFY(!texts.join('\n').contains("流年"));

        QTest::mouseClick(panel.findChild<QPushButton *>("PanelSummaryCopy"), Qt::LeftButton);
        QCOMPARE(platform.clipboard->copied, ReportFixtures::golden("report_natal.txt"));
    }

    void eachPressCopiesAndReportsAgain()
    {
        FakePlatform platform;
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.show();
        auto *copy = panel.findChild<QPushButton *>("PanelSummaryCopy");

        QTest::mouseClick(copy, Qt::LeftButton);
        // Emptied between the presses, so text found afterwards must come from the second one.
        platform.clipboard->copied.clear();
        QTest::mouseClick(copy, Qt::LeftButton);

        QVERIFY(!platform.clipboard->copied.isEmpty());
        const QList<SnackBar *> shown = visibleMessages(&panel);
        QCOMPARE(shown.size(), 1); // the second message replaces the first
        QCOMPARE(shown.first()->text(), "已复制完整排盘数据到剪贴板");
    }

    void failedCopyShowsNoMessage()
    {
        FakePlatform platform;
        // Published after FakePlatform is set up and under the clipboard's plugin name, so the
        // copy meets this failing clipboard and not the recording one.
        PlatformRegistry::instance().publish(QString::fromLatin1(Clipboard::pluginName),
                                             std::make_shared<FailingClipboard>());
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.show();

        // Has to be registered before the click. Qt Test also fails the test if the announced
        // warning never arrives, so this line checks that the failure is logged as well as keeping
        // the output quiet.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[PlatformDispatcher\\] clipboard unavailable"));
        QTest::mouseClick(panel.findChild<QPushButton *>("PanelSummaryCopy"), Qt::LeftButton);

        QVERIFY(visibleMessages(&panel).isEmpty());
    }

    void cardsShowTheChartAsPlainText()
    {
        // Backend texts that look like markup are shown as they are.
        auto chart = std::make_shared<const Json>(ReportFixtures::json(
            R"({"basic": {"location": "<b>北京</b>"}, "planets": [{"name": "<i>日</i>", "lon": 84.02}],
                "palaces": [{"index": 1, "name": "命宫", "zhi": "午"}, {"index": 2, "name": "财帛宫", "zhi": "巳"}]})"));
        PanelSummary panel(chart, nullptr, ReportFixtures::json("{}"));
        panel.resize(720, 900);
        panel.show();

        const auto labels = panel.findChildren<QLabel *>();
        bool sawPlace = false;
        bool sawPlanet = false;
        for (const QLabel *label : labels) {
            // QLabel's default format guesses whether a text is markup and would turn <b>北京</b>
            // into bold type. Each label has to be set to plain text, headings included.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // Labels come in no promised order, so the flags collect a match from any of them.
            sawPlace |= label->text() == "<b>北京</b>";
            sawPlanet |= label->text() == "<i>日</i>";
        }
        QVERIFY(sawPlace);
        QVERIFY(sawPlanet);

        // Palace cells keep 1.7 : 1 whatever the panel's width.
        const auto cells = panel.findChildren<QWidget *>("SummaryPalaceCell");
        QCOMPARE(cells.size(), 2);
        for (int width : {520, 900}) {
            panel.resize(width, 900);
            QApplication::processEvents();
            const QSize cell = cells.first()->size();
            // A cell 170 wide should be 100 high. The one-pixel tolerance is there because widget
            // sizes are whole numbers: 175 / 1.7 is about 102.9 and cannot be met exactly.
            QVERIFY2(qAbs(cell.width() / 1.7 - cell.height()) <= 1.0,
                     qPrintable(QStringLiteral("%1x%2").arg(cell.width()).arg(cell.height())));
            QCOMPARE(cells[1]->y(), cells[0]->y()); // two columns
        }
    }

    // Two palaces side by side, one with a long list of shensha that takes two lines: their
    // headings still stand on one line, whatever the panel's width.
    void palaceHeadingsLineUpAcrossARow()
    {
        auto chart = std::make_shared<const Json>(ReportFixtures::json(
            R"({"palaces": [{"index": 11, "name": "福德宫", "zhi": "申", "gong_zhu": "水",
                             "shensha": ["临官", "禄勋", "驿马", "孤辰", "丧门", "天喜", "红鸾"]},
                            {"index": 12, "name": "相貌宫", "zhi": "未", "gong_zhu": "月",
                             "shensha": ["冠带"]}]})"));
        PanelSummary panel(chart, nullptr, ReportFixtures::json("{}"));
        panel.show();
        const auto cells = panel.findChildren<QWidget *>("SummaryPalaceCell");
        QCOMPARE(cells.size(), 2);
        // The first row of the cell, below its rounded border, in which anything is drawn.
        const auto firstInkRow = [](QWidget *cell) {
            // Works on the rendered picture because the position of drawn text cannot be read from
            // the cell's geometry.
            const QImage image = cell->grab().toImage();
            // Takes the background colour from the middle of the top edge, four pixels in. The
            // scan keeps the same distance from all sides, so the border is not mistaken for text.
            const QRgb ground = image.pixel(image.width() / 2, 4);
            for (int y = 4; y < image.height() - 4; ++y)
                for (int x = 4; x < image.width() - 4; ++x)
                    if (image.pixel(x, y) != ground)
                        return y;
            // Nothing drawn inside the margin.
            return -1;
        };
        for (int width : {320, 520, 900}) {
            panel.resize(width, 900);
            QApplication::processEvents();
            QCOMPARE(cells[1]->y(), cells[0]->y());
            const int left = firstInkRow(cells[0]);
            // Rules out the -1 of a blank cell; two blank cells would otherwise agree and pass the
            // comparison below.
            QVERIFY(left > 0);
            QCOMPARE(firstInkRow(cells[1]), left);
        }
    }

    void planetTableScrollsSidewaysWhenWiderThanThePanel()
    {
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.show();
        auto *scroller = panel.findChild<QScrollArea *>("SummarySidewaysScroller");
        QVERIFY(scroller);
        QWidget *table = scroller->widget();

        panel.resize(900, 900);
        QApplication::processEvents();
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        // Equal heights mean that no row is cut off at the bottom and no space is left empty under
        // the table.
        QCOMPARE(scroller->viewport()->height(), table->height());

        // The smallest window's page is narrower than the table at its tightest.
        panel.resize(300, 900);
        QApplication::processEvents();
        QVERIFY(scroller->horizontalScrollBar()->isVisible());
        // The table must keep its own width and overflow, not be squeezed into the viewport.
        QVERIFY(table->width() > scroller->viewport()->width());
        // Every row stays in view above the scroll bar.
        QCOMPARE(scroller->viewport()->height(), table->height());
    }

    void planetTableShowsEveryPositionWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("docked beside the chart") << 320;
        QTest::newRow("portrait, narrow phone") << 360;
        QTest::newRow("portrait, phone") << 390;
        QTest::newRow("portrait, tablet") << 768;
    }

    // The lunar-mansion column of the planet table is read whole at the widths the panel takes,
    // without a scroll bar of its own.
    void planetTableShowsEveryPositionWhole()
    {
        QFETCH(int, width);
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.resize(width, 900);
        panel.show();
        QApplication::processEvents();
        auto *scroller = panel.findChild<QScrollArea *>("SummarySidewaysScroller");
        QVERIFY(scroller);
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        QWidget *viewport = scroller->viewport();
        auto *table = scroller->widget();
        auto *grid = qobject_cast<QGridLayout *>(table->layout());
        QVERIFY(grid);
        // Asks for at least one row beyond the first, so the loop cannot pass on a nearly empty
        // table.
        QVERIFY(grid->rowCount() > 1);
        for (int row = 0; row < grid->rowCount(); ++row) {
            // Columns count from zero, so 3 is the fourth column.
            auto *cell = qobject_cast<QLabel *>(grid->itemAtPosition(row, 3)->widget());
            QVERIFY(cell);
            // The cell's inner rectangle is moved into viewport coordinates, leaving out its
            // margins, so it can be compared with what is on screen.
            const QRect shown(cell->mapTo(viewport, cell->contentsRect().topLeft()),
                              cell->contentsRect().size());
            // Measures the text as one unwrapped line. This alone would accept a wide cell lying
            // partly outside the view, which the next check rejects.
            QVERIFY2(cell->fontMetrics().horizontalAdvance(cell->text()) <= shown.width(),
                     qPrintable(cell->text()));
            QVERIFY2(viewport->rect().contains(shown), qPrintable(cell->text()));
        }
    }

    void planetTableRulesEveryRow_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
        QTest::newRow("pure") << "pure";
    }

    // Every row of the planet table, wrapped cells and all, is ruled off at its top in the same
    // colour as the table's border; no rule lands on another.
    void planetTableRulesEveryRow()
    {
        QFETCH(QString, theme);
        // Set before the panel is built and declared ahead of it, so the panel is destroyed before
        // the default look returns.
        const auto restore = themeForScope(theme);
        PanelSummary panel(natalChart(), nullptr, ReportFixtures::birth());
        panel.resize(390, 900);
        panel.show();
        QApplication::processEvents();
        auto *scroller = panel.findChild<QScrollArea *>("SummarySidewaysScroller");
        QVERIFY(scroller);
        QWidget *table = scroller->widget();
        auto *grid = qobject_cast<QGridLayout *>(table->layout());
        QVERIFY(grid);
        QVERIFY(grid->rowCount() > 1);
        const QImage shown = table->grab().toImage();
        // Layout positions are logical while the picture holds device pixels: at a ratio of 2 the
        // point (10, 5) is found at pixel (20, 10).
        const qreal ratio = shown.devicePixelRatio();
        const auto at = [&](int x, int y) {
            return shown.pixelColor(QPoint(x, y) * ratio).name(QColor::HexArgb);
        };
        // Samples the left edge at half the height of the second row, well away from the table's
        // corners and from the rules between rows.
        const QString border = at(0, grid->itemAtPosition(1, 0)->geometry().center().y());
        const int x = grid->itemAtPosition(0, 0)->geometry().center().x();
        // The first row has no separate rule, because the table's top border serves as one. The
        // loop therefore starts at row 1.
        QCOMPARE(at(x, 0), border);
        for (int row = 1; row < grid->rowCount(); ++row)
            QCOMPARE(at(x, grid->itemAtPosition(row, 0)->geometry().top()), border);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("withFlowYear");
        QTest::newRow("light, natal") << "light" << false;
        QTest::newRow("light, flow year") << "light" << true;
        QTest::newRow("dark, flow year") << "dark" << true;
        QTest::newRow("pure, natal, narrow") << "pure" << false;
    }

    // Renders the panel as the user sees it and, the whole scrolled content, to PNG files in
    // the folder named by QIONGSHU_SCREENSHOT_DIR (nothing is written without it).
    void screenshots()
    {
        QFETCH(QString, theme);
        QFETCH(bool, withFlowYear);

        FakePlatform platform;
        const auto restore = themeForScope(theme);
        const auto natal = natalChart();
        // The pure theme doubles as the narrow case, 360 wide, and the other themes use 760.
        const int width = theme == "pure" ? 360 : 760;
        PanelSummary panel(natal, withFlowYear ? mergedChart(*natal) : nullptr,
                           ReportFixtures::birth());
        panel.resize(width, 1000);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));

        auto *scroll = panel.findChild<QScrollArea *>("PanelSummaryScroll");
        QWidget *content = scroll->widget();
        // The content must be more than twice as high as the 1000-pixel window. This check runs
        // even when no pictures are asked for.
        QVERIFY(content->height() > 2000); // the whole report, not a squeezed list

        const QString folder = qEnvironmentVariable("QIONGSHU_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString stem = QStringLiteral("%1/summary_%2_%3").arg(folder, theme,
                                                                    withFlowYear ? "liunian" : "natal");
        QVERIFY(panel.grab().save(stem + "_panel.png"));
        // The scrolled content in chunks of a screen's height, each readable on its own.
        constexpr int chunk = 1000;
        // The last piece takes what is left: a content height of 2500 gives pieces of 1000, 1000
        // and 500, numbered 1 to 3.
        for (int top = 0, n = 1; top < content->height(); top += chunk, ++n) {
            const QRect area(0, top, content->width(), qMin(chunk, content->height() - top));
            QVERIFY(content->grab(area).save(QStringLiteral("%1_content%2.png").arg(stem).arg(n)));
        }
        // Pressed after the other pictures are taken, so the message appears in the _copied
        // picture and does not cover the report in the earlier ones.
        QTest::mouseClick(panel.findChild<QPushButton *>("PanelSummaryCopy"), Qt::LeftButton);
        QVERIFY(panel.grab().save(stem + "_copied.png"));
    }
};

QIONGSHU_TEST(PanelSummaryTest);

#include "panel_summary_test.moc"
