#include "support/test_suite.h"

#include "workspace/workspace_layout.h"

#include <QTest>

#include <optional>

namespace {

// A null rectangle in a table row stands for a region that must be absent.
std::optional<QRectF> region(const QRectF &rect)
{
    return rect.isNull() ? std::nullopt : std::optional<QRectF>(rect);
}

QString describe(const std::optional<QRectF> &rect)
{
    if (!rect)
        return QStringLiteral("none");
    return QStringLiteral("(%1, %2  %3 × %4)")
        .arg(rect->x())
        .arg(rect->y())
        .arg(rect->width())
        .arg(rect->height());
}

} // namespace

#define COMPARE_REGION(actual, expected)                                                             \
    QVERIFY2((actual) == (expected),                                                               \
             qPrintable(QStringLiteral(#actual ": got %1, expected %2")                            \
                            .arg(describe(actual), describe(expected))))

class WorkspaceLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void landscape_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<QMarginsF>("safeArea");
        QTest::addColumn<QRectF>("chartArea");
        QTest::addColumn<QRectF>("chartSquare");
        QTest::addColumn<QRectF>("rail");
        QTest::addColumn<QRectF>("contentPanel");
        QTest::addColumn<QRectF>("homeButton");
        QTest::addColumn<QRectF>("voiceControls");

        const QMarginsF none;
        QTest::newRow("1280×800 open")
            << QSizeF(1280, 800) << false << none << QRectF(0, 0, 910, 800)
            << QRectF(55, 0, 800, 800) << QRectF(910, 0, 50, 800) << QRectF(960, 0, 320, 800)
            << QRectF(4, 4, 36, 36) << QRectF(734, 4, 112, 36);
        QTest::newRow("1280×800 collapsed")
            << QSizeF(1280, 800) << true << none << QRectF(0, 0, 1230, 800)
            << QRectF(215, 0, 800, 800) << QRectF(1230, 0, 50, 800) << QRectF()
            << QRectF(4, 4, 36, 36) << QRectF(1054, 4, 112, 36);
        QTest::newRow("1000×400 collapsed: the height limits the square")
            << QSizeF(1000, 400) << true << none << QRectF(0, 0, 950, 400)
            << QRectF(275, 0, 400, 400) << QRectF(950, 0, 50, 400) << QRectF()
            << QRectF(4, 4, 36, 36) << QRectF(774, 4, 112, 36);
        QTest::newRow("1000×400 open")
            << QSizeF(1000, 400) << false << none << QRectF(0, 0, 630, 400)
            << QRectF(115, 0, 400, 400) << QRectF(630, 0, 50, 400) << QRectF(680, 0, 320, 400)
            << QRectF(4, 4, 36, 36) << QRectF(454, 4, 112, 36);
        QTest::newRow("801×800 open: the width limits the square")
            << QSizeF(801, 800) << false << none << QRectF(0, 0, 431, 800)
            << QRectF(0, 184.5, 431, 431) << QRectF(431, 0, 50, 800) << QRectF(481, 0, 320, 800)
            << QRectF(4, 4, 36, 36) << QRectF(255, 4, 112, 36);
        QTest::newRow("right inset 30, open")
            << QSizeF(1280, 800) << false << QMarginsF(0, 0, 30, 0) << QRectF(0, 0, 880, 800)
            << QRectF(40, 0, 800, 800) << QRectF(880, 0, 50, 800) << QRectF(930, 0, 320, 800)
            << QRectF(4, 4, 36, 36) << QRectF(704, 4, 112, 36);
        QTest::newRow("right inset 30, collapsed")
            << QSizeF(1280, 800) << true << QMarginsF(0, 0, 30, 0) << QRectF(0, 0, 1200, 800)
            << QRectF(200, 0, 800, 800) << QRectF(1200, 0, 50, 800) << QRectF()
            << QRectF(4, 4, 36, 36) << QRectF(1024, 4, 112, 36);
        QTest::newRow("left, top and right insets")
            << QSizeF(1280, 800) << false << QMarginsF(44, 20, 30, 0) << QRectF(0, 0, 880, 800)
            << QRectF(40, 0, 800, 800) << QRectF(880, 20, 50, 780) << QRectF(930, 20, 320, 780)
            << QRectF(48, 24, 36, 36) << QRectF(704, 24, 112, 36);
        // Between the home button and the time button beside the rail there is just room.
        QTest::newRow("590×580 open")
            << QSizeF(590, 580) << false << none
            << QRectF(0, 0, 220, 580) << QRectF(0, 180, 220, 220) << QRectF(220, 0, 50, 580)
            << QRectF(270, 0, 320, 580) << QRectF(4, 4, 36, 36) << QRectF(44, 4, 112, 36);
        // Narrower, the voice controls take a row of their own.
        QTest::newRow("589×580 open")
            << QSizeF(589, 580) << false << none
            << QRectF(0, 0, 219, 580) << QRectF(0, 180.5, 219, 219) << QRectF(219, 0, 50, 580)
            << QRectF(269, 0, 320, 580) << QRectF(4, 4, 36, 36) << QRectF(103, 50, 112, 36);
        QTest::newRow("521×520 open")
            << QSizeF(521, 520) << false << none
            << QRectF(0, 0, 151, 520) << QRectF(0, 184.5, 151, 151) << QRectF(151, 0, 50, 520)
            << QRectF(201, 0, 320, 520) << QRectF(4, 4, 36, 36) << QRectF(35, 50, 112, 36);
        const QSizeF smallest = WorkspaceLayout::minimumWindow;
        QTest::newRow("narrowest landscape, open")
            << QSizeF(smallest.height() + 1, smallest.height()) << false << none
            << QRectF(0, 0, 121, 490) << QRectF(0, 184.5, 121, 121) << QRectF(121, 0, 50, 490)
            << QRectF(171, 0, 320, 490) << QRectF(4, 4, 36, 36) << QRectF(5, 50, 112, 36);
    }

    void landscape()
    {
        QFETCH(QSizeF, window);
        QFETCH(bool, collapsed);
        QFETCH(QMarginsF, safeArea);
        QFETCH(QRectF, chartArea);
        QFETCH(QRectF, chartSquare);
        QFETCH(QRectF, rail);
        QFETCH(QRectF, contentPanel);
        QFETCH(QRectF, homeButton);
        QFETCH(QRectF, voiceControls);

        const WorkspaceLayout layout = WorkspaceLayout::compute(window, collapsed, safeArea);
        QVERIFY(layout.landscape);
        COMPARE_REGION(std::optional(layout.chartArea), region(chartArea));
        COMPARE_REGION(std::optional(layout.chartSquare), region(chartSquare));
        COMPARE_REGION(std::optional(layout.rail), region(rail));
        COMPARE_REGION(layout.contentPanel, region(contentPanel));
        COMPARE_REGION(layout.homeButton, region(homeButton));
        COMPARE_REGION(layout.voiceControls, region(voiceControls));
        // The voice controls stay in the chart area, clear of the rail, the page and the home button.
        QVERIFY(layout.chartArea.contains(*layout.voiceControls));
        QVERIFY(!layout.voiceControls->intersects(layout.rail));
        QVERIFY(!layout.contentPanel || !layout.voiceControls->intersects(*layout.contentPanel));
        QVERIFY(!layout.voiceControls->intersects(*layout.homeButton));
        COMPARE_REGION(layout.titleBar, std::optional<QRectF>());
        COMPARE_REGION(layout.pageArea, std::optional<QRectF>());
        COMPARE_REGION(layout.expandTab, std::optional<QRectF>());
    }

    void portrait_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<QMarginsF>("safeArea");
        QTest::addColumn<QRectF>("titleBar");
        QTest::addColumn<QRectF>("chartSquare");
        QTest::addColumn<QRectF>("pageArea");
        QTest::addColumn<QRectF>("contentPanel");
        QTest::addColumn<QRectF>("expandTab");
        QTest::addColumn<QRectF>("rail"); // null: not checked (collapsed)

        const QMarginsF none;
        // 800 − 50 = 750 high below the title bar; 0.625 · 750 = 468.75 < 800.
        QTest::newRow("square window is portrait, open")
            << QSizeF(800, 800) << false << none << QRectF(0, 0, 800, 50)
            << QRectF(165.625, 50, 468.75, 468.75) << QRectF(0, 518.75, 800, 281.25)
            << QRectF(0, 518.75, 750, 281.25) << QRectF() << QRectF(750, 518.75, 50, 281.25);
        QTest::newRow("square window is portrait, collapsed")
            << QSizeF(800, 800) << true << none << QRectF(0, 0, 800, 50)
            << QRectF(165.625, 50, 468.75, 468.75) << QRectF(0, 518.75, 800, 281.25)
            << QRectF() << QRectF(772, 518.75, 28, 70) << QRectF();
        // 0.625 · 950 = 593.75 > 400: the width limits the square.
        QTest::newRow("400×1000 open")
            << QSizeF(400, 1000) << false << none << QRectF(0, 0, 400, 50)
            << QRectF(0, 50, 400, 400) << QRectF(0, 450, 400, 550) << QRectF(0, 450, 350, 550)
            << QRectF() << QRectF(350, 450, 50, 550);
        QTest::newRow("600×1000 collapsed")
            << QSizeF(600, 1000) << true << none << QRectF(0, 0, 600, 50)
            << QRectF(3.125, 50, 593.75, 593.75) << QRectF(0, 643.75, 600, 356.25) << QRectF()
            << QRectF(572, 643.75, 28, 70) << QRectF();
        QTest::newRow("600×1000 open")
            << QSizeF(600, 1000) << false << none << QRectF(0, 0, 600, 50)
            << QRectF(3.125, 50, 593.75, 593.75) << QRectF(0, 643.75, 600, 356.25)
            << QRectF(0, 643.75, 550, 356.25) << QRectF() << QRectF(550, 643.75, 50, 356.25);
        // 844 − 47 − 50 = 747 below the title bar.
        QTest::newRow("phone with a top inset, open")
            << QSizeF(390, 844) << false << QMarginsF(0, 47, 0, 0) << QRectF(0, 47, 390, 50)
            << QRectF(0, 97, 390, 390) << QRectF(0, 487, 390, 357) << QRectF(0, 487, 340, 357)
            << QRectF() << QRectF(340, 487, 50, 357);
        QTest::newRow("phone with a top inset, collapsed")
            << QSizeF(390, 844) << true << QMarginsF(0, 47, 0, 0) << QRectF(0, 47, 390, 50)
            << QRectF(0, 97, 390, 390) << QRectF(0, 487, 390, 357) << QRectF()
            << QRectF(362, 487, 28, 70) << QRectF();
    }

    void portrait()
    {
        QFETCH(QSizeF, window);
        QFETCH(bool, collapsed);
        QFETCH(QMarginsF, safeArea);
        QFETCH(QRectF, titleBar);
        QFETCH(QRectF, chartSquare);
        QFETCH(QRectF, pageArea);
        QFETCH(QRectF, contentPanel);
        QFETCH(QRectF, expandTab);
        QFETCH(QRectF, rail);

        const WorkspaceLayout layout = WorkspaceLayout::compute(window, collapsed, safeArea);
        QVERIFY(!layout.landscape);
        COMPARE_REGION(layout.titleBar, region(titleBar));
        COMPARE_REGION(std::optional(layout.chartSquare), region(chartSquare));
        COMPARE_REGION(layout.pageArea, region(pageArea));
        COMPARE_REGION(layout.contentPanel, region(contentPanel));
        COMPARE_REGION(layout.expandTab, region(expandTab));
        if (!rail.isNull())
            COMPARE_REGION(std::optional(layout.rail), region(rail));
        COMPARE_REGION(layout.homeButton, std::optional<QRectF>());
    }
};

QIONGSHU_TEST(WorkspaceLayoutTest);

#include "workspace_layout_test.moc"
