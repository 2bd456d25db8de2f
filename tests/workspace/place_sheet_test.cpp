#include "support/test_suite.h"
#include "support/fake_platform.h"

#include "backend/api_service.h"
#include "ui/bottom_sheet.h"
#include "workspace/place_sheet.h"

#include "chart/chart_fixtures.h"
#include "support/manual_clock.h"
#include "support/stand_in_backend.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using Reply = StandInBackend::Reply;
using Request = StandInBackend::RecordedRequest;

namespace {

const QString citiesPath = QStringLiteral("/api/v1/cities_3level");
const QString searchPath = QStringLiteral("/api/v1/places/search");

Json tree()
{
    return ChartFixtures::load("cities_3level.json");
}

// Coordinates, offset and zone id are taken as Json, so a caller can pass nullptr for a JSON null.
// The label differs from the name, which lets a test tell the text shown in a row from the name
// that is reported.
Json remote(const char *name, Json lon, Json lat, Json tz, Json tzId, bool overseas)
{
    return Json{{"name", name}, {"label", std::string(name) + "（示例）"}, {"lon", lon},
                {"lat", lat},   {"tz", tz},  {"tz_id", tzId}, {"is_overseas", overseas}};
}

// A place sheet open on a window, on a stand-in backend and a manual clock.
struct Sheet
{
    // The order of these members matters: api needs the backend's address when it is built, and
    // the window, declared after both and after the clock, is destroyed before them.
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    ManualClock clock;
    QWidget window;
    // Holds each call of the selection callback in order, so a place reported twice would show up
    // as a second entry.
    QList<PlaceChoice> reported;
    // Becomes true only after the sheet's coroutine has returned; the destructor waits for it.
    bool closed = false;
    LocationBottomSheet *sheet = nullptr;

    // Without an argument the sample tree is served at once; a test passes its own reply to delay
    // the tree or give it a wrong shape. The route is set before open(), because opening the sheet
    // is what asks for the tree.
    explicit Sheet(std::optional<Reply> cities = std::nullopt)
    {
        backend.on("GET", citiesPath, cities.value_or(Reply::json(tree())));
        window.resize(480, 900);
        window.show();
        open();
        sheet = LocationBottomSheet::find(&window);
    }

    // The sheet's coroutine writes into this object: it has to end first.
    ~Sheet()
    {
        // A choice may already have closed the sheet. Then there can be no host left to finish,
        // and the wait below ends at once because closed is true.
        if (auto *host = window.findChild<BottomSheet *>())
            host->finish(BottomSheet::dismissed);
        // The wait runs the event loop so that the coroutine can finish. Its limit of two seconds
        // keeps a sheet that does not end from blocking the whole run.
        [[maybe_unused]] const bool ended = QTest::qWaitFor([this] { return closed; }, 2000);
    }

    // The constructor does not await this task. It runs up to its first suspension inside the
    // call, and its end is seen only through closed.
    QCoro::Task<void> open()
    {
        LocationBottomSheet::OnPlaceSelected selected =
            [this](const QString &name, double lon, double lat, double tz,
                   std::optional<QString> tzId) { reported.append({name, lon, lat, tz, tzId}); };
        co_await LocationBottomSheet::show(&window, api, std::move(selected), clock);
        closed = true;
    }

    // QTRY_VERIFY runs the event loop while it polls, which lets the tree's answer arrive. On
    // failure it returns from this helper, not from the test that called it.
    void waitForTree() { QTRY_VERIFY(!sheet->isLoading()); }
    QList<Request> searches() const { return backend.requestsTo("POST", searchPath); }
    // Types into the search field as a user does, one character at a time.
    void type(const QString &text)
    {
        // Each insert() is a text change of its own, so the search wait starts again for each
        // character, which one setText() with the whole text would not show.
        for (const QChar c : text)
            sheet->searchField()->insert(QString(c));
    }
};

} // namespace

// QTest keeps the cells of a data table as meta types, so these types need a declaration before
// addColumn() and QFETCH() can use them.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(PlaceChoice)
Q_DECLARE_METATYPE(std::optional<Json>)

class PlaceSheetTest : public QObject
{
    Q_OBJECT

    // The theme the views read is looked up through the platform.
    FakePlatform m_platform;

private slots:
    void flatListTakesTheAreasValuesThenTheCitys()
    {
        // The entries follow the order of the tree, which is why the checks below can pick them by
        // index: 2 is 海淀区 and 7 is 达坂城区.
        const Json flat = PlaceRules::flatList(tree());
        QStringList displays;
        for (const Json &entry : flat)
            displays.append(JsonText::textOf(entry.at("display")));
        QCOMPARE(displays.first(), QStringLiteral("北京市 市辖区 东城区"));
        // A city without areas is an entry of its own, with a display line of two parts instead of
        // three.
        QVERIFY(displays.contains(QStringLiteral("广东省 深圳市")));
        QVERIFY(displays.contains(QStringLiteral("香港特别行政区 香港")));
        QCOMPARE(displays.size(), 11);

        const Json haidian = flat.at(2);
        QCOMPARE(haidian.at("lon").get<double>(), 116.4074); // the city's
        QCOMPARE(haidian.at("tz").get<int>(), 8);
        QCOMPARE(JsonText::textOf(haidian.at("name")), QStringLiteral("海淀区"));
        QCOMPARE(JsonText::textOf(haidian.at("city")), QStringLiteral("市辖区"));
        const Json dabancheng = flat.at(7);
        QCOMPARE(JsonText::textOf(dabancheng.at("name")), QStringLiteral("达坂城区"));
        QCOMPARE(dabancheng.at("tz").get<int>(), 6); // the area has none: the city's
        // The search looks at the whole display line, so the province's name alone finds its three
        // entries.
        QCOMPARE(PlaceRules::localSearch(flat, QStringLiteral("广东")).size(), size_t(3));
    }

    void selectionFallbacks_data()
    {
        QTest::addColumn<Json>("entry");
        // Holds the city that is open in the tree when an area is tapped; it is empty for an entry
        // that comes from a search.
        QTest::addColumn<std::optional<Json>>("chosenCity");
        QTest::addColumn<PlaceChoice>("expected");

        const Json urumqi = tree()[2]["cities"][0];
        QTest::newRow("area without coordinates, its city chosen")
            << PlaceRules::areaEntry(tree()[0], tree()[0]["cities"][0], tree()[0]["cities"][0]["areas"][2])
            << std::optional<Json>(tree()[0]["cities"][0])
            << PlaceChoice{QStringLiteral("海淀区"), 116.4074, 39.9042, 8, std::nullopt};
        QTest::newRow("area takes the city's offset in the tree")
            << PlaceRules::areaEntry(tree()[2], urumqi, urumqi["areas"][0])
            << std::optional<Json>(urumqi)
            << PlaceChoice{QStringLiteral("天山区"), 87.6312, 43.7943, 6, std::nullopt};
        // Coordinates of 0 and 0 count as unknown here: the name 深圳 is found in the line 广东省 深圳市
        // of the flat list, which supplies 114.0579 and 22.5431. The zone id of the result is
        // kept.
        QTest::newRow("zero result named in a domestic line")
            << PlaceRules::normalizeRemote(remote("深圳", 0, 0, 8, "Asia/Shanghai", false))
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("深圳"), 114.0579, 22.5431, 8, QStringLiteral("Asia/Shanghai")};
        // The offset is not worked out from the zone id: a null offset becomes 8 even beside
        // Europe/Paris.
        QTest::newRow("no offset gives 8")
            << PlaceRules::normalizeRemote(remote("Paris", 2.35, 48.86, nullptr, "Europe/Paris", true))
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("Paris"), 2.35, 48.86, 8, QStringLiteral("Europe/Paris")};
        QTest::newRow("offset 5.5 kept")
            << PlaceRules::normalizeRemote(remote("Delhi", 77.2, 28.6, 5.5, "Asia/Kolkata", true))
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("Delhi"), 77.2, 28.6, 5.5, QStringLiteral("Asia/Kolkata")};
        // Zero and missing part ways once the tree has no match. Given zeros are kept, the offset
        // 0 too, while the next row, which has no such keys at all, ends at 120, 40 and 8.
        QTest::newRow("zeros found nowhere stay zeros")
            << PlaceRules::normalizeRemote(remote("Null Island", 0, 0, 0, nullptr, true))
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("Null Island"), 0, 0, 0, std::nullopt};
        QTest::newRow("missing found nowhere gives 120 and 40")
            << Json{{"name", "无名"}, {"display", ""}}
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("无名"), 120, 40, 8, std::nullopt};
        QTest::newRow("name falls back to the display line")
            << Json{{"display", "香港"}, {"lon", 114.1694}, {"lat", 22.3193}}
            << std::optional<Json>()
            << PlaceChoice{QStringLiteral("香港"), 114.1694, 22.3193, 8, std::nullopt};
    }

    void selectionFallbacks()
    {
        QFETCH(Json, entry);
        QFETCH(std::optional<Json>, chosenCity);
        QFETCH(PlaceChoice, expected);
        const Json flat = PlaceRules::flatList(tree());
        // The city goes in as a pointer, null when none was chosen. It points into the local
        // optional, which outlives the call.
        const PlaceChoice choice =
            PlaceRules::choose(entry, chosenCity ? &*chosenCity : nullptr, flat);
        // Comparing field by field makes a failure name the value that differs. For doubles
        // QCOMPARE allows a small relative difference.
        QCOMPARE(choice.name, expected.name);
        QCOMPARE(choice.lon, expected.lon);
        QCOMPARE(choice.lat, expected.lat);
        QCOMPARE(choice.tz, expected.tz);
        QCOMPARE(choice.tzId, expected.tzId);
    }

    void resultDetailLine()
    {
        // Both coordinates are rounded to two decimals, 2.3522 to 2.35 and 48.8566 to 48.86. The
        // offset 1 does not appear in the line.
        QCOMPARE(PlaceRules::resultDetail(PlaceRules::normalizeRemote(
                     remote("Paris", 2.3522, 48.8566, 1, "Europe/Paris", true))),
                 QStringLiteral("国外 · 2.35, 48.86 · Europe/Paris"));
        QCOMPARE(PlaceRules::resultDetail(Json{{"display", "x"}}), QString());
    }

    void treeTapsOpenCitiesAndSelectPlaces()
    {
        Sheet s;
        QVERIFY(s.sheet->showsProgress());
        s.waitForTree();
        // Six rows are the top level with nothing open. Opening 北京市 adds its one city, so seven
        // rows remain below once that city is closed again.
        QCOMPARE(s.sheet->rowTexts().size(), 6);
        QVERIFY(s.sheet->tapRow(QStringLiteral("北京市")));
        QVERIFY(s.sheet->tapRow(QStringLiteral("市辖区")));
        QCOMPARE(s.sheet->rowTexts().mid(0, 5),
                 (QStringList{"北京市", "市辖区", "东城区", "朝阳区", "海淀区"}));
        // Tapping the open city closes it; a city without areas is chosen at once.
        QVERIFY(s.sheet->tapRow(QStringLiteral("市辖区")));
        QCOMPARE(s.sheet->rowTexts().size(), 7);
        QVERIFY(s.sheet->tapRow(QStringLiteral("广东省")));
        // Opening a province only unfolds it; nothing may be reported before a place itself is
        // tapped.
        QVERIFY(s.reported.isEmpty());
        QVERIFY(s.sheet->tapRow(QStringLiteral("深圳市")));
        QCOMPARE(s.reported,
                 (QList<PlaceChoice>{{QStringLiteral("深圳市"), 114.0579, 22.5431, 8, std::nullopt}}));
        // The choice ends the sheet by itself, so the coroutine returns without help from the
        // destructor.
        QTRY_VERIFY(s.closed);
    }

    void anAreaWithoutCoordinatesIsReportedWithItsCitys()
    {
        Sheet s;
        s.waitForTree();
        s.sheet->tapRow(QStringLiteral("北京市"));
        s.sheet->tapRow(QStringLiteral("市辖区"));
        s.sheet->tapRow(QStringLiteral("海淀区"));
        QCOMPARE(s.reported,
                 (QList<PlaceChoice>{{QStringLiteral("海淀区"), 116.4074, 39.9042, 8, std::nullopt}}));
    }

    void onlyTheNewestQueryIsSearched()
    {
        Sheet s;
        s.backend.on("POST", searchPath,
                     Reply::json(Json{{"results", Json::array({remote("北京", 116.4, 39.9, 8, "Asia/Shanghai", false)})}}));
        s.waitForTree();
        // The wait is 250 ms and starts again with each key. 北 is typed at 0 and 京 at 100, so
        // nothing may be sent at 349 and the search goes out at 350.
        s.type(QStringLiteral("北"));
        s.clock.advance(100);
        s.type(QStringLiteral("京"));
        s.clock.advance(249);
        QVERIFY(s.searches().isEmpty());
        s.clock.advance(1);
        // The backend counts each request, and the first was the one for the tree, so the first
        // search is number two.
        QVERIFY(s.backend.waitForRequests(2));
        QCOMPARE(s.searches().size(), 1);
        const Json body = s.searches().first().json();
        QVERIFY(body == (Json{{"query", "北京"}, {"scope", "all"}, {"limit", 30}}));
        QTRY_COMPARE(s.sheet->rowTexts(), QStringList{QStringLiteral("北京（示例）")});
        QVERIFY(!s.sheet->isSearching());

        // A trailing blank starts a new wait and searches the same text again.
        s.type(QStringLiteral(" "));
        s.clock.advance(250);
        QVERIFY(s.backend.waitForRequests(3));
        QVERIFY(s.searches().last().json().at("query") == Json("北京"));
    }

    void aSlowOldAnswerIsDropped()
    {
        Sheet s;
        s.backend.on("POST", searchPath, [](const Request &request) {
            const std::string query = request.json().at("query").get<std::string>();
            const Json results = Json::array({remote(query.c_str(), 1, 1, 8, nullptr, true)});
            // Only the answer to Lon is held for 400 ms, so the answer to the later Lond overtakes
            // it.
            return Reply::json(Json{{"results", results}}).withDelay(query == "Lon" ? 400 : 0);
        });
        s.waitForTree();
        s.type(QStringLiteral("Lon"));
        s.clock.advance(250);
        // The first search must have reached the backend before the next key, or the newer text
        // would simply replace it and no old answer would exist.
        QVERIFY(s.backend.waitForRequests(2));
        s.type(QStringLiteral("d"));
        s.clock.advance(250);
        QVERIFY(s.backend.waitForRequests(3));
        QTRY_COMPARE(s.sheet->rowTexts(), QStringList{QStringLiteral("Lond（示例）")});
        QTest::qWait(500); // the old answer arrives and is dropped
        QCOMPARE(s.sheet->rowTexts(), QStringList{QStringLiteral("Lond（示例）")});
    }

    void blanksSendNothingAndClearEmpties()
    {
        Sheet s;
        s.waitForTree();
        s.type(QStringLiteral("   "));
        // This is four times the search wait, so a search that was merely put off would have been
        // sent by now.
        s.clock.advance(1000);
        QVERIFY(s.searches().isEmpty());
        QCOMPARE(s.sheet->message()->text(),
                 QStringLiteral("无搜索结果（国内可试中文地名，国外可试英文城市名）"));
        QVERIFY(s.sheet->clearButton()->isVisible());
        QTest::mouseClick(s.sheet->clearButton(), Qt::LeftButton);
        QCOMPARE(s.sheet->searchField()->text(), QString());
        QVERIFY(!s.sheet->clearButton()->isVisible());
        QCOMPARE(s.sheet->rowTexts().size(), 6);
    }

    void anUnreachableBackendFallsBackToTheLocalSearch()
    {
        Sheet s;
        s.backend.on("POST", searchPath, Reply::empty(500));
        s.waitForTree();
        s.type(QStringLiteral("天"));
        s.clock.advance(250);
        // Waiting for the end of the search as well as for rows keeps the comparison from reading
        // the list halfway through.
        QTRY_VERIFY(!s.sheet->isSearching() && !s.sheet->rowTexts().isEmpty());
        // Both entries match through their area, 天河区 and 天山区. Local results have no label, so the
        // rows show the display line.
        QCOMPARE(s.sheet->rowTexts(), (QStringList{QStringLiteral("广东省 广州市 天河区"),
                                                   QStringLiteral("新疆维吾尔自治区 乌鲁木齐市 天山区")}));
        // The local search ignores case.
        const Json flat = Json::array({Json{{"display", "Hong Kong 香港"}}});
        QCOMPARE(PlaceRules::localSearch(flat, QStringLiteral("hong KONG")).size(), size_t(1));
    }

    void untilTheTreeIsLoadedOnlyProgressShows()
    {
        // The delay leaves time to type while the tree is still on its way; typed text must not
        // bring the list up early.
        Sheet s(Reply::json(tree()).withDelay(300));
        s.type(QStringLiteral("北京"));
        QVERIFY(s.sheet->showsProgress());
        QVERIFY(!s.sheet->list()->isVisible());
        s.waitForTree();
        QVERIFY(!s.sheet->showsProgress());
    }

    void overseasListLoadsOnceAndRetriesAfterAFailure()
    {
        Sheet s;
        s.backend.on("POST", searchPath, Reply::empty(500));
        s.waitForTree();
        QTest::mouseClick(s.sheet->tab(1), Qt::LeftButton);
        QVERIFY(s.backend.waitForRequests(2));
        QTRY_COMPARE(s.sheet->message()->text(), QStringLiteral("暂无海外城市数据，请在上方搜索"));
        // The overseas tab uses the same path as the search field, told apart by an empty query,
        // its own scope and a limit of 50.
        QVERIFY(s.searches().first().json() == (Json{{"query", ""}, {"scope", "overseas"}, {"limit", 50}}));

        // The new answer replaces the failing one. A failed load is not remembered as done, so
        // coming back to the tab asks again.
        s.backend.on("POST", searchPath,
                     Reply::json(Json{{"results", Json::array({remote("Tokyo", 139.69, 35.69, 9, "Asia/Tokyo", true)})}}));
        QTest::mouseClick(s.sheet->tab(0), Qt::LeftButton);
        QTest::mouseClick(s.sheet->tab(1), Qt::LeftButton);
        QTRY_COMPARE(s.sheet->rowTexts(), QStringList{QStringLiteral("Tokyo（示例）")});
        QTest::mouseClick(s.sheet->tab(0), Qt::LeftButton);
        QTest::mouseClick(s.sheet->tab(1), Qt::LeftButton);
        // Gives a third request time to appear. The two counted below are the failed load and the
        // one that worked; the last visit used the list already loaded.
        QTest::qWait(50);
        QCOMPARE(s.searches().size(), 2);

        QVERIFY(s.sheet->tapRow(QStringLiteral("Tokyo（示例）")));
        QCOMPARE(s.reported, (QList<PlaceChoice>{{QStringLiteral("Tokyo"), 139.69, 35.69, 9,
                                                  QStringLiteral("Asia/Tokyo")}}));
    }

    void aTreeOfTheWrongShapeLeavesSearchUsable()
    {
        // An object arrives where the sheet expects a list of provinces. Loading must still end,
        // with no rows, or waitForTree() would time out.
        Sheet s(Reply::json(Json{{"provinces", 1}}));
        s.waitForTree();
        QVERIFY(s.sheet->rowTexts().isEmpty());
        QVERIFY(s.sheet->searchField()->isEnabled());
    }
};

QIONGSHU_TEST(PlaceSheetTest);

#include "place_sheet_test.moc"
