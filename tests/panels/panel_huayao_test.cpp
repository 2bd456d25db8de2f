/*
 * Tests the table panel in two stages. The static functions that turn JSON maps into columns are
 * called directly, and their results are written as short texts in the fixed order of the bodies.
 * Whole panels are then built from chart data, and their grids are read back cell by cell: row 0
 * is the header, rows 1 and 2 are the shaded rows, and further rows hold the combined names shown
 * in neither. Colours and pictures depend on the shared theme, which is set to dark before the
 * first case.
 */
#include "support/test_suite.h"

#include "panels/panels_support.h"
#include "panels/panel_huayao.h"

#include <QGridLayout>
#include <QTest>

using namespace PanelsSupport;

namespace {

// "日=天禄 月=天荫", in column order.
QString format(const PanelHuayao::BodyNames &names)
{
    // Walking bodies() instead of the map makes the text independent of the container's own order.
    QStringList parts;
    for (const QString &body : PanelHuayao::bodies())
        if (names.contains(body))
            parts.append(body + QLatin1Char('=') + names.value(body));
    return parts.join(QLatin1Char(' '));
}

// "木=天福,天印 孛=", in column order.
QString format(const PanelHuayao::BodyLists &lists)
{
    // A body with an empty list still prints as "孛=", which keeps it apart from a body that is
    // absent.
    QStringList parts;
    for (const QString &body : PanelHuayao::bodies())
        if (lists.contains(body))
            parts.append(body + QLatin1Char('=') + lists.value(body).join(QLatin1Char(',')));
    return parts.join(QLatin1Char(' '));
}

QList<QWidget *> tables(const QWidget *panel)
{
    return panel->findChildren<QWidget *>(QStringLiteral("HuayaoTable"));
}

FitLabel *cell(QWidget *table, int row, int column)
{
    // Null stands for a missing grid, an empty position or a widget of another type, so row() can
    // report the gap instead of crashing.
    auto *grid = qobject_cast<QGridLayout *>(table->layout());
    QLayoutItem *item = grid ? grid->itemAtPosition(row, column) : nullptr;
    return item ? qobject_cast<FitLabel *>(item->widget()) : nullptr;
}

// One table row as its texts, in column order.
QStringList row(QWidget *table, int index)
{
    QStringList result;
    for (int column = 0; column < 11; ++column) {
        FitLabel *label = cell(table, index, column);
        result.append(label ? label->text() : QStringLiteral("<none>"));
    }
    return result;
}

int rowCount(QWidget *table)
{
    // The header is counted, so a table without further names has 3 rows.
    return qobject_cast<QGridLayout *>(table->layout())->rowCount();
}

QStringList words(const char *spaced)
{
    // Splits at every single space, so one word is one column. The callers write "-" for an empty
    // cell and replace it with "" afterwards, since an empty word would be hard to see in the
    // text.
    return QString::fromUtf8(spaced).split(QLatin1Char(' '));
}

} // namespace

class PanelHuayaoTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useDarkTheme(); }

    void revertTurnsNamesIntoColumns_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("columns");

        // The input maps a name to its body and the result maps the body to its name. Both the
        // full 太阳 and the short 月 are understood.
        QTest::newRow("full and short names") << R"({"天禄": "太阳", "天荫": "月", "天福": "木星"})"
                                              << "日=天禄 月=天荫 木=天福";
        // Later means later in the written text, so the parsed map must keep its order. Sorted by
        // key, 天耗 would come last and win instead of 天权.
        QTest::newRow("the later name for a body wins") << R"({"天耗": "火星", "天刑": "火", "天权": "火星"})"
                                                        << "火=天权";
        // An unknown body, a number, a list, a null and an empty text are each passed over without
        // an error.
        QTest::newRow("other bodies and kinds are dropped")
            << R"({"甲": "冥王星", "乙": 5, "丙": ["木"], "丁": null, "戊": ""})" << "";
        QTest::newRow("the Moon's other name") << R"({"天荫": "太阴"})" << "月=天荫";
    }

    void revertTurnsNamesIntoColumns()
    {
        QFETCH(QString, map);
        QFETCH(QString, columns);
        QCOMPARE(format(PanelHuayao::_huayaoRevert(Json::parse(map.toStdString()))), columns);
    }

    void combinedListsAreNormalised_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("columns");

        // 木 is written first but printed second, because format() orders the bodies; only the
        // order inside a list comes from the input.
        QTest::newRow("lists keep their order") << R"({"木": ["天福", "天印"], "日": ["天禄"]})"
                                                << "日=天禄 木=天福,天印";
        // The later key replaces the list and does not add to it, so 天福 is gone.
        QTest::newRow("木星 and 木 share a column, the later wins") << R"({"木星": ["天福"], "木": ["天印"]})"
                                                                    << "木=天印";
        QTest::newRow("one name as text") << R"({"火": "天权"})" << "火=天权";
        QTest::newRow("empty text, number and map add nothing")
            << R"({"日": "", "月": 3, "金": {"天贵": 1}, "水": null})" << "";
        QTest::newRow("bodies outside the eleven") << R"({"冥王": ["天X"], "太阳": ["天禄"]})" << "日=天禄";
        // Empty lists survive this step and are dropped later by tableOf, as its own "empty lists
        // go" row checks.
        QTest::newRow("an empty list is kept for now") << R"({"孛": []})" << "孛=";
    }

    void combinedListsAreNormalised()
    {
        QFETCH(QString, map);
        QFETCH(QString, columns);
        QCOMPARE(format(PanelHuayao::_extractCombined(Json::parse(map.toStdString()))), columns);
    }

    void shownNamesLeaveTheOtherRowsUnderEveryBody_data()
    {
        QTest::addColumn<QString>("guolao");
        QTest::addColumn<QString>("qiongshu");
        QTest::addColumn<QString>("combined");
        QTest::addColumn<QString>("others");

        // 天禄 stands under 日 and 食神 under 水, yet both leave the list of 木 too. The list of 水 is
        // then empty, so its column goes as well.
        QTest::newRow("under another body too") << R"({"天禄": "日"})" << R"({"食神": "水星"})"
                                                << R"({"木": ["天禄", "天福", "食神"], "水": ["食神"]})"
                                                << "木=天福";
        // Both names belong to 木 and the later 天印 takes the cell. What counts is the name left in
        // the row, not the input map, so 天福 is still unseen and must appear below.
        QTest::newRow("a name replaced in the 果老 row stays below")
            << R"({"天福": "木星", "天印": "木星"})" << "{}" << R"({"木": ["天福", "天印"]})" << "木=天福";
        QTest::newRow("empty lists go") << "{}" << "{}" << R"({"孛": [], "土": ["天暗"]})" << "土=天暗";
    }

    void shownNamesLeaveTheOtherRowsUnderEveryBody()
    {
        QFETCH(QString, guolao);
        QFETCH(QString, qiongshu);
        QFETCH(QString, combined);
        QFETCH(QString, others);
        const PanelHuayao::Table table = PanelHuayao::tableOf(
            Json::parse(guolao.toStdString()), Json::parse(qiongshu.toStdString()), Json::parse(combined.toStdString()));
        QCOMPARE(format(table.others), others);
    }

    void natalAndFlowYearTablesFromTheChartState()
    {
        ChartState state(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        auto *panel = new PanelHuayao(state.natal(), state.liunian());

        const QStringList shown = texts(panel);
        // The panel's title and the natal heading come first; the flow-year heading only has to
        // appear somewhere among the texts.
        QCOMPARE(shown.mid(0, 2), (QStringList{QStringLiteral("化曜"), QStringLiteral("本命化曜")}));
        QVERIFY(shown.contains(QStringLiteral("流年化曜")));

        const QList<QWidget *> found = tables(panel);
        // The natal table is expected first, and the indexes below rely on that order.
        QCOMPARE(found.size(), 2);
        QWidget *natal = found.at(0);
        QCOMPARE(row(natal, 0), words("日 月 水 金 火 木 土 计 罗 孛 炁"));
        // 火 and 木 are named three and two times in the 果老 table: the last name stands.
        QCOMPARE(row(natal, 1), words("天禄 天荫 - 天贵 天权 天印 天暗 - 天囚 - -").replaceInStrings(QStringLiteral("-"), QString()));
        QCOMPARE(row(natal, 2), words("琼枢 伤官 食神 比肩 七杀 偏财 劫财 枭神 - 印绶 正财").replaceInStrings(QStringLiteral("-"), QString()));
        // Only 天福 of the combined lists is in neither row above.
        QCOMPARE(rowCount(natal), 4);
        // Index 3 is the first row below the shaded ones, and 木 is column 5 counted from 0.
        QCOMPARE(row(natal, 3), words("- - - - - 天福 - - - - -").replaceInStrings(QStringLiteral("-"), QString()));

        QWidget *flowYear = found.at(1);
        QCOMPARE(row(flowYear, 1), words("- 天权 - 天禄 - 天福 - - 天暗 - -").replaceInStrings(QStringLiteral("-"), QString()));
        QCOMPARE(row(flowYear, 2), words("食神 - - - 劫财 比肩 偏财 - - - -").replaceInStrings(QStringLiteral("-"), QString()));
        // Header and two shaded rows only: the flow year has no combined name left over for a
        // further row.
        QCOMPARE(rowCount(flowYear), 3);

        const QImage picture = render(panel, QStringLiteral("huayao_liunian"));
        QVERIFY(hasContent(picture));
    }

    void rowsAreShadedAndTheOtherRowsSmallerAndHinted()
    {
        // Only a combined list is given, so both shaded rows are without names; their shading and
        // text colour must be there all the same.
        auto *panel = new PanelHuayao(share(parse(R"({"shensha": {"huayao": {"木": ["天福"]}}})")), nullptr);
        QWidget *table = tables(panel).value(0);
        QVERIFY(table);
        QColor primary = panel->palette().color(QPalette::Highlight);
        const StarChartColors &colors = AppTheme::currentChartColors();

        QCOMPARE(cell(table, 0, 0)->color(), colors.textSecondary);
        // An invalid colour means that no background is set: the header stays unshaded.
        QVERIFY(!cell(table, 0, 0)->background().isValid());
        // The first, middle and last columns stand for the whole row. The shade is the highlight
        // colour at alpha 20 in the upper row and 10 in the lower, out of 255.
        for (int column : {0, 5, 10}) {
            QCOMPARE(cell(table, 1, column)->background(), QColor(primary.red(), primary.green(), primary.blue(), 20));
            QCOMPARE(cell(table, 2, column)->background(), QColor(primary.red(), primary.green(), primary.blue(), 10));
            QCOMPARE(cell(table, 1, column)->color(), colors.textPrimary);
        }
        FitLabel *other = cell(table, 3, 5);
        QCOMPARE(other->text(), QStringLiteral("天福"));
        QCOMPARE(other->font().pixelSize(), cell(table, 1, 5)->font().pixelSize() - 1);
        // 153 is 60 percent of 255.
        QCOMPARE(other->color().alpha(), 153);
        // This panel has no parent and is not passed to render(), so the case deletes it itself.
        delete panel;
    }

    void theNatalTableIsAlwaysDrawnTheFlowYearOnlyWithContent_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QString>("liunian"); // "" for no flow-year map
        QTest::addColumn<int>("tableCount");

        QTest::newRow("no blocks at all") << "{}" << "" << 1;
        QTest::newRow("flow-year maps missing") << "{}" << "{}" << 1;
        QTest::newRow("flow-year maps empty")
            << "{}" << R"({"liunian_huayao": {}, "liunian_qiongshu_huayao": {}, "liunian_combined_huayao": {}})" << 1;
        // The maps are not empty here, but no name lands in a column, and that decides whether the
        // table is drawn.
        QTest::newRow("flow-year bodies outside the eleven")
            << "{}" << R"({"liunian_huayao": {"天禄": "冥王"}, "liunian_combined_huayao": {"海王": ["天福"]}})" << 1;
        // 天禄 fills the 金 cell of the upper row and is then removed from the combined list. The one
        // filled cell is enough to draw the table, even with nothing below.
        QTest::newRow("flow-year names all shown above")
            << "{}" << R"({"liunian_huayao": {"天禄": "金星"}, "liunian_combined_huayao": {"金": ["天禄"]}})" << 2;
        // The opposite case: both shaded rows are empty and a single name below them, given as
        // plain text, brings the table up.
        QTest::newRow("flow-year combined only") << "{}" << R"({"liunian_combined_huayao": {"月": "天权"}})" << 2;
    }

    void theNatalTableIsAlwaysDrawnTheFlowYearOnlyWithContent()
    {
        QFETCH(QString, chart);
        QFETCH(QString, liunian);
        QFETCH(int, tableCount);

        // An empty text becomes a null pointer, while "{}" becomes a map without keys; the panel
        // has to accept both.
        const Map flowYear = liunian.isEmpty() ? nullptr : share(Json::parse(liunian.toStdString()));
        PanelHuayao panel(share(Json::parse(chart.toStdString())), flowYear);
        const QList<QWidget *> found = tables(&panel);
        QCOMPARE(found.size(), tableCount);
        // The heading and the second table must come and go together.
        QCOMPARE(texts(&panel).contains(QStringLiteral("流年化曜")), tableCount == 2);

        // An empty natal table still shows its header and the two shaded rows.
        QCOMPARE(rowCount(found.first()), 3);
        QCOMPARE(row(found.first(), 0).join(QString()), QStringLiteral("日月水金火木土计罗孛炁"));
    }

    void shenshaUnderItsChineseKeyFillsTheSameTable()
    {
        const char *block = R"({"shiyi_huayao": {"天禄": "太阳"}, "qiongshu_huayao": {"食神": "水星"}, "huayao": {"木": "天福"}})";
        PanelHuayao english(share(Json{{"shensha", Json::parse(block)}}), nullptr);
        PanelHuayao chinese(share(Json{{"神煞", Json::parse(block)}}), nullptr);
        // The whole text lists are compared, so the key may not change a single cell. The check
        // for 天福 rules out two panels that agree only because the block was ignored in both.
        QCOMPARE(texts(&chinese), texts(&english));
        QVERIFY(texts(&chinese).contains(QStringLiteral("天福")));
    }

    void screenshots()
    {
        ChartState natal(QStringLiteral("chart_natal.json"));
        QVERIFY(hasContent(render(new PanelHuayao(natal.natal(), natal.liunian()), QStringLiteral("huayao_natal"))));
        // Narrow: the names shrink to their columns instead of spilling into the next.
        QVERIFY(hasContent(render(new PanelHuayao(natal.natal(), nullptr), QStringLiteral("huayao_natal_narrow"),
                                  QSize(260, 400))));
        ChartState lingfan(QStringLiteral("chart_lingfan.json"));
        QVERIFY(hasContent(render(new PanelHuayao(lingfan.natal(), nullptr), QStringLiteral("huayao_lingfan"))));
        // The theme is shared by the whole program, so the dark one is set again once the light
        // picture is done.
        useLightTheme();
        ChartState both(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        QVERIFY(hasContent(render(new PanelHuayao(both.natal(), both.liunian()), QStringLiteral("huayao_liunian_light"))));
        useDarkTheme();
    }
};

QIONGSHU_TEST(PanelHuayaoTest);
#include "panel_huayao_test.moc"
