/*
 * Damages a chart in one place at a time and checks that the build-error view appears exactly
 * where the bad value is read: over a whole page, or only in the card slot of the four-pillars
 * page. Each row patches the two fixtures, announces the warnings it expects, builds all three
 * pages through their factories and compares the places that failed. Some rows expect no failure,
 * because the damaged value is skipped or not read for that chart. A last test does the same with
 * fixtures that are mistyped in many places.
 */
#include "support/test_suite.h"

#include "panels/panels_support.h"
#include "panels/panel_huayao.h"
#include "panels/panel_sizhu.h"
#include "panels/panel_sizhu_cards.h"
#include "panels/panel_xiangwei.h"

#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

using namespace PanelsSupport;

namespace {

// The three chart pages as the workspace builds them, each through its factory.
struct Pages
{
    // Parent of all three pages, so they live as long as this object. A page handed to render()
    // leaves the stack and is deleted there, after which its pointer must not be used.
    QStackedWidget stack;
    // Plain QWidget pointers, because a factory returns either its panel or an ErrorView in the
    // panel's place.
    QWidget *sizhu = nullptr;
    QWidget *huayao = nullptr;
    QWidget *xiangwei = nullptr;

    Pages(const Map &natal, const Map &liunian, const Map &baziFull)
    {
        sizhu = PanelSizhu::create(natal, natal, liunian, baziFull, &stack);
        huayao = PanelHuayao::create(natal, liunian, &stack);
        xiangwei = PanelXiangwei::create(natal, liunian, nullptr, &stack);
        stack.addWidget(sizhu);
        stack.addWidget(huayao);
        stack.addWidget(xiangwei);
    }

    // "huayao sizhu cards xiangwei": the places where the build-error view stands.
    QString failures() const
    {
        // The order of the words is fixed here, and the expected strings in the tables must follow
        // it.
        QStringList places;
        if (qobject_cast<ErrorView *>(huayao))
            places.append(QStringLiteral("huayao"));
        // findChild() looks only below the page, so the page itself needs the cast. Whole page and
        // card slot exclude each other: "sizhu" and "cards" are never reported together.
        if (qobject_cast<ErrorView *>(sizhu))
            places.append(QStringLiteral("sizhu"));
        else if (sizhu->findChild<ErrorView *>())
            places.append(QStringLiteral("cards"));
        if (qobject_cast<ErrorView *>(xiangwei))
            places.append(QStringLiteral("xiangwei"));
        return places.join(QLatin1Char(' '));
    }
};

// The natal map and the liunian answer laid over it, as the chart state merges them.
Map merged(const Json &natal, const Json &liunian)
{
    // Works on a copy, so the natal map stays as it was. Only top-level keys are merged: a key
    // found in both takes the flow-year value whole, without mixing their contents.
    Json map = natal;
    for (auto it = liunian.begin(); it != liunian.end(); ++it)
        map[it.key()] = it.value();
    return share(std::move(map));
}

// Must run before the pages are built. Each call swallows one matching warning, and Qt Test fails
// the test if an announced message never arrives, so a missing log entry is noticed too.
void expectErrorLogs(int count)
{
    for (int i = 0; i < count; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[OrvixError\\] ")));
}

} // namespace

class PanelsMalformedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useDarkTheme(); }

    void errorViewStandsExactlyWhereTheMalformedValueIsRead_data()
    {
        QTest::addColumn<QString>("natalPatch");   // JSON Patch on chart_natal.json
        QTest::addColumn<QString>("liunianPatch"); // JSON Patch on liunian_answer.json
        QTest::addColumn<QString>("failures");

        // Without bazi_full the four-pillars page reads the plain pillars and luck periods, which
        // the rows using this patch then damage.
        const QString dropBaziFull = QStringLiteral(R"({"op": "remove", "path": "/bazi_full"})");
        // Makes the star-position page read latitudes, the mansion table and the lingfan map.
        const QString lingfanChart = QStringLiteral(R"({"op": "replace", "path": "/basic/chart_type", "value": "lingfan"})");
        // Joins the operations into one JSON Patch array; they are applied in order. The rows use
        // "[]" for no change.
        auto patch = [](const QStringList &ops) { return QLatin1Char('[') + ops.join(QLatin1Char(',')) + QLatin1Char(']'); };
        // The value is raw JSON, so text has to bring its own quotes. "replace" requires the path
        // to exist already, which is why rows that introduce a key spell out an "add" instead.
        auto op = [](const char *path, const char *value) {
            return QStringLiteral(R"({"op": "replace", "path": "%1", "value": %2})")
                .arg(QString::fromUtf8(path), QString::fromUtf8(value));
        };

        QTest::newRow("well-formed") << "[]" << "[]" << "";

        // Transformed stars: the whole panel.
        QTest::newRow("shensha as a list") << patch({op("/shensha", "[]")}) << "[]" << "huayao";
        QTest::newRow("shiyi_huayao as a list") << patch({op("/shensha/shiyi_huayao", R"([["天禄", "日"]])")}) << "[]"
                                                << "huayao";
        QTest::newRow("huayao as text") << patch({op("/shensha/huayao", R"("天福")")}) << "[]" << "huayao";
        // With shensha gone, the panel falls back to the key 神煞, and a wrong type there fails in
        // the same way.
        QTest::newRow("神煞 as text in place of shensha")
            << patch({QStringLiteral(R"({"op": "remove", "path": "/shensha"})"),
                      QStringLiteral(R"({"op": "add", "path": "/神煞", "value": "天福"})")})
            << "[]" << "huayao";
        QTest::newRow("liunian_combined_huayao as a list") << "[]" << patch({op("/liunian_combined_huayao", "[]")})
                                                           << "huayao";
        // The container still has the right type, so a single odd value inside it costs only that
        // entry.
        QTest::newRow("a huayao value of another kind is only skipped")
            << patch({op("/shensha/huayao/木", "7")}) << "[]" << "";

        // Four pillars: the whole panel, except inside bazi_full.
        QTest::newRow("basic as a list") << patch({op("/basic", "[]")}) << "[]" << "sizhu xiangwei";
        QTest::newRow("jieqi.prev as text") << patch({op("/jieqi/prev", R"("芒种")")}) << "[]" << "sizhu";
        QTest::newRow("chuxian_age_years as text") << patch({op("/dongwei/chuxian_age_years", R"("3")")}) << "[]"
                                                   << "sizhu";
        QTest::newRow("a pillar as text") << patch({dropBaziFull, op("/bazi/nian", R"("庚午")")}) << "[]" << "sizhu";
        // The same damage as in the row above, but with bazi_full left in place the plain pillars
        // go unread.
        QTest::newRow("pillars are not read beside bazi_full") << patch({op("/bazi/nian", R"("庚午")")}) << "[]" << "";
        QTest::newRow("a luck period as text") << patch({dropBaziFull, op("/dayun/list/0", R"("癸未")")}) << "[]"
                                               << "sizhu";
        // Damages the flow-year answer, which reaches the page through the merged map.
        QTest::newRow("liunian_bazi.ri as text") << patch({dropBaziFull}) << patch({op("/liunian_bazi/ri", R"("乙卯")")})
                                                 << "sizhu";
        // The block itself has the wrong type, so the whole page fails. In the rows below the
        // block is still a map and only something inside it is wrong.
        QTest::newRow("bazi_full as a list") << patch({op("/bazi_full", "[]")}) << "[]" << "sizhu";

        // Full bazi cards: their slot only.
        QTest::newRow("day pillar as text") << patch({op("/bazi_full/bazi/ri", R"("辛亥")")}) << "[]" << "cards";
        QTest::newRow("hidden stem as text") << patch({op("/bazi_full/bazi/ri/cang_gan/0", R"("壬")")}) << "[]"
                                             << "cards";
        QTest::newRow("kongwang as text") << patch({op("/bazi_full/bazi/shi/kongwang", R"("午未")")}) << "[]" << "cards";
        QTest::newRow("luck period as text") << patch({op("/bazi_full/dayun/0", R"("癸未")")}) << "[]" << "cards";
        QTest::newRow("flow years as a map") << patch({op("/bazi_full/liunian", "{}")}) << "[]" << "cards";
        QTest::newRow("shensha group as a list") << patch({op("/bazi_full/shensha/rigan", "[]")}) << "[]" << "cards";
        QTest::newRow("detail as a list") << patch({op("/bazi_full/tai_yuan_ming_gong/mingong_detail", "[]")}) << "[]"
                                          << "cards";

        // Star positions: the whole panel.
        QTest::newRow("planets as a map") << patch({op("/planets", "{}")}) << "[]" << "xiangwei";
        QTest::newRow("xiu_du as text") << patch({op("/planets/0/xiu_du", R"("1.42")")}) << "[]" << "xiangwei";
        QTest::newRow("lon as text") << patch({op("/planets/3/lon", R"("50.14")")}) << "[]" << "xiangwei";
        // One bad flow-year body takes the whole page with it, natal sections included.
        QTest::newRow("flow-year gong_du as text") << "[]" << patch({op("/liunian_planets/2/gong_du", R"("8.41")")})
                                                   << "xiangwei";
        QTest::newRow("lat as text on a lingfan chart") << patch({lingfanChart, op("/planets/0/lat", R"("north")")})
                                                        << "[]" << "xiangwei";
        // The same patch as in the row above without the lingfan chart type: the latitude is not
        // read, so nothing fails.
        QTest::newRow("lat is not read on other charts") << patch({op("/planets/0/lat", R"("north")")}) << "[]" << "";
        QTest::newRow("mansion pair without its number") << patch({lingfanChart, op("/xiu_table/3", R"(["房"])")})
                                                         << "[]" << "xiangwei";
        // The weight has to be an integer; 4.5 is refused, not rounded.
        QTest::newRow("lingfan weight as a real")
            << patch({lingfanChart, QStringLiteral(R"({"op": "add", "path": "/lingfan", "value": {"results": [{"weight": 4.5}]}})")})
            << "[]" << "xiangwei";
        QTest::newRow("lingfan results as a map")
            << patch({lingfanChart, QStringLiteral(R"({"op": "add", "path": "/lingfan", "value": {"results": {}}})")})
            << "[]" << "xiangwei";
        QTest::newRow("lingfan verdict as a number")
            << patch({lingfanChart, QStringLiteral(R"({"op": "add", "path": "/lingfan", "value": {"results": [{"verdict": 3}]}})")})
            << "[]" << "xiangwei";
    }

    void errorViewStandsExactlyWhereTheMalformedValueIsRead()
    {
        QFETCH(QString, natalPatch);
        QFETCH(QString, liunianPatch);
        QFETCH(QString, failures);

        // patch() returns a changed copy and leaves the loaded fixture alone.
        const Json natal = ChartFixtures::load(QStringLiteral("chart_natal.json")).patch(Json::parse(natalPatch.toStdString()));
        const Json liunian =
            ChartFixtures::load(QStringLiteral("liunian_answer.json")).patch(Json::parse(liunianPatch.toStdString()));
        const Map natalMap = share(natal);
        // Taken from the patched map, so damage inside the block reaches the cards and a removed
        // block becomes null.
        const Map baziFull = natal.contains("bazi_full") ? share(natal.at("bazi_full")) : nullptr;

        // One warning per error view: "sizhu xiangwei" splits into 2. The empty case is handled
        // apart because splitting an empty string still gives one item.
        expectErrorLogs(failures.isEmpty() ? 0 : int(failures.split(QLatin1Char(' ')).size()));
        Pages pages(natalMap, merged(natal, liunian), baziFull);
        QCOMPARE(pages.failures(), failures);

        // The pages that did build are whole: each shows its title and more.
        for (QWidget *page : {pages.sizhu, pages.huayao, pages.xiangwei}) {
            // Pages replaced by the error view are passed over. A page where only the cards failed
            // is not an ErrorView itself, so it must still show more than ten texts.
            if (!qobject_cast<ErrorView *>(page))
                QVERIFY(texts(page).size() > 10);
        }
    }

    void sharedMistypedFixturesLeaveTheOtherPagesWorking()
    {
        // chart_mistyped.json: its shensha block is a map whose odd values the transformed-stars
        // panel skips; its pillars, dongwei and planets are mistyped for the other two.
        const Map mistyped = share(ChartFixtures::load(QStringLiteral("chart_mistyped.json")));
        // One warning each for the four-pillars and the star-position page.
        expectErrorLogs(2);
        Pages chartPages(mistyped, nullptr, nullptr);
        QCOMPARE(chartPages.failures(), QStringLiteral("sizhu xiangwei"));
        QVERIFY(qobject_cast<PanelHuayao *>(chartPages.huayao));

        // bazi_full_mistyped.json as the natal block: only the cards give way.
        ChartState state(QStringLiteral("chart_natal.json"), QStringLiteral("liunian_answer.json"));
        const Map badBlock = share(ChartFixtures::load(QStringLiteral("bazi_full_mistyped.json")));
        expectErrorLogs(1);
        // The natal and flow-year maps are sound and only the separate block is mistyped, so the
        // failure can come from nowhere else.
        Pages statePages(state.natal(), state.liunian(), badBlock);
        QCOMPARE(statePages.failures(), QStringLiteral("cards"));
        // 童限 belongs to the part of the page outside the cards, so finding it shows that the rest
        // was built.
        QVERIFY(texts(statePages.sizhu).contains(QStringLiteral("童限")));
        // No half-built cards may remain beside the error view.
        QVERIFY(!statePages.sizhu->findChild<BaziFullCards *>());

        // Rendering comes last because it deletes each page. The second picture is of the error
        // view standing in for the whole four-pillars page, so that view must draw something too.
        QVERIFY(hasContent(render(statePages.sizhu, QStringLiteral("sizhu_cards_mistyped"))));
        QVERIFY(hasContent(render(chartPages.sizhu, QStringLiteral("sizhu_chart_mistyped"))));
        QVERIFY(hasContent(render(chartPages.huayao, QStringLiteral("huayao_chart_mistyped"))));
    }
};

QIONGSHU_TEST(PanelsMalformedTest);
#include "panels_malformed_test.moc"
