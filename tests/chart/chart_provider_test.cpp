#include "chart/bazi_result.h"
#include "chart/chart_reader.h"
#include "chart/chart_provider.h"
#include "backend/api_service.h"
#include "utils/async.h"

#include "chart/chart_fixtures.h"
#include "support/await_task.h"
#include "support/stand_in_backend.h"
#include "support/test_suite.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Reply = StandInBackend::Reply;

namespace {

// The expected error texts in failureTexts_data spell out this path and the next one, so a changed
// path has to be changed there too.
const QString calculatePath = QStringLiteral("/api/v1/chart/calculate");
const QString liunianPath = QStringLiteral("/api/v1/chart/liunian");
const QString citiesPath = QStringLiteral("/api/v1/cities_3level");
const QString meaningsPath = QStringLiteral("/api/v1/shensha/meanings");

// A provider on a stand-in backend, with its notifications counted.
struct Bench
{
    // The member order matters: the service needs the backend's address, the provider needs the
    // service and the spy needs the provider. Destruction runs the other way round, so the spy
    // goes first and the backend last.
    StandInBackend backend;
    ApiService api{backend.baseUrl().toString()};
    ChartProvider provider{api};
    QSignalSpy changes{&provider, &ChartProvider::changed};

    // Tests call this again in mid-run to change what the next calculation receives. The delay, in
    // milliseconds, lets a test make one answer land after another.
    void natal(const Json &answer, int delayMs = 0)
    {
        backend.on("POST", calculatePath, Reply::json(answer).withDelay(delayMs));
    }
    void flowYear(const Json &answer, int delayMs = 0)
    {
        backend.on("POST", liunianPath, Reply::json(answer).withDelay(delayMs));
    }
    // Returns once the calculation has finished, so callers can check the provider's state on the
    // next line.
    void calculate(bool silent = false)
    {
        TestAwait::await(provider.calculateChart(ChartFixtures::chartRequest(), silent));
    }
    void calculateLiunian(bool silent = false)
    {
        TestAwait::await(provider.calculateLiunian(ChartFixtures::liunianRequest(), silent));
    }
    QString dump(const std::shared_ptr<const Json> &map) const
    {
        return map ? JsonText::textOf(*map) : QStringLiteral("none");
    }
};

// A request whose name tells the stand-in which answer it wants.
ChartRequest namedChartRequest(const QString &name)
{
    // Only the name differs from the shared sample. It travels in the request body, where the
    // reply handler of olderAnswersNeverReplaceNewerOnes reads it back.
    ChartRequest request = ChartFixtures::chartRequest();
    request.name = name;
    return request;
}

LiunianRequest namedLiunianRequest(const QString &name)
{
    LiunianRequest request = ChartFixtures::liunianRequest();
    request.name = name;
    return request;
}

// A QCoro task starts running when it is created, so both requests are already under way when this
// is called. Awaiting them in turn only collects the results and does not serialise the work. The
// tasks are taken by value so that the coroutine frame owns them until both are done.
QCoro::Task<void> both(QCoro::Task<void> first, QCoro::Task<void> second)
{
    co_await std::move(first);
    co_await std::move(second);
}

// A null map gives "none", which cannot be confused with the JSON text of an object member.
QString memberText(const std::shared_ptr<const Json> &map, std::string_view key)
{
    return map ? JsonText::textOf(ChartReader::member(*map, key)) : QStringLiteral("none");
}

} // namespace

// Each test function builds its own provider, so rows and tests share no state. The class carries
// Q_OBJECT inside a .cpp file, which is why the generated .moc is included at the end.
class ChartProviderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notifications_data()
    {
        // An action is a command, optionally led by "silent" and optionally closed by the HTTP
        // status the backend is to answer with.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");

        // Success and failure both give three signals; busyFlagFollowsARun shows the loading flag
        // at each of them for a successful run.
        QTest::newRow("natal run") << "natal" << 3;
        QTest::newRow("failed natal run") << "natal 422" << 3;
        QTest::newRow("flow-year run") << "liunian" << 3;
        QTest::newRow("failed flow-year run") << "liunian 500" << 3;
        // Silent runs emit nothing even when they fail. The caller is expected to finish with
        // completeSilentCalculation, which notifies once.
        QTest::newRow("silent natal run") << "silent natal" << 0;
        QTest::newRow("failed silent natal run") << "silent natal 422" << 0;
        QTest::newRow("silent flow-year run") << "silent liunian" << 0;
        QTest::newRow("failed silent flow-year run") << "silent liunian 500" << 0;
        QTest::newRow("completeSilentCalculation with nothing held") << "complete" << 1;
        // The setters notify without comparing old and new values: a fresh provider is already not
        // loading, and setting false again still counts one.
        QTest::newRow("setLoading to the same value") << "setLoading" << 1;
        QTest::newRow("setMode to the same value") << "setMode" << 1;
        QTest::newRow("clearError with no error") << "clearError" << 1;
        QTest::newRow("place tree loaded") << "cities" << 1;
        // A refused request notifies although no tree arrived, whereas an answer of the wrong
        // shape in the next row only logs a warning.
        QTest::newRow("place tree refused") << "cities 500" << 1;
        QTest::newRow("place tree not a list") << "cities shape" << 0;
        QTest::newRow("meanings loaded") << "meanings" << 0;
    }

    void notifications()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);

        Bench bench;
        // The last word is read as a number: "silent natal 422" gives 422, while "natal" and
        // "cities shape" do not convert and give 0, which stands for a successful reply.
        const int status = action.section(' ', -1).toInt();
        const Json ok = ChartFixtures::load("chart_natal.json");
        // The flow-year path gets the natal fixture as well, which is enough here because only
        // notifications are counted and no merged content is examined.
        for (const QString &path : {calculatePath, liunianPath})
            bench.backend.on("POST", path, status ? Reply::json({{"detail", "x"}}, status) : Reply::json(ok));
        // Three cases: an object where a list is expected, a bare error status, or the real place
        // list.
        bench.backend.on("GET", citiesPath,
                         action == "cities shape" ? Reply::json(Json::object())
                                                  : status ? Reply::empty(status)
                                                           : Reply::json(ChartFixtures::load("cities_3level.json")));
        bench.backend.on("GET", meaningsPath, Reply::json(ChartFixtures::load("shensha_meanings.json")));

        const bool silent = action.startsWith("silent");
        // The match uses contains because the word may have "silent" before it and a status after
        // it.
        if (action.contains("natal"))
            bench.calculate(silent);
        else if (action.contains("liunian"))
            bench.calculateLiunian(silent);
        else if (action == "complete")
            bench.provider.completeSilentCalculation();
        else if (action == "setLoading")
            bench.provider.setLoading(false);
        else if (action == "setMode")
            bench.provider.setMode(false);
        else if (action == "clearError")
            bench.provider.clearError();
        else if (action.startsWith("cities")) {
            // The expected warning must be announced before the load, since Qt Test only matches
            // messages logged afterwards. If the warning does not come, the test fails.
            if (action == "cities shape")
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^loadCities3Level error: "));
            TestAwait::await(bench.provider.loadCities3Level());
        } else if (action == "meanings")
            TestAwait::await(bench.provider.loadShenshaMeanings());

        QCOMPARE(bench.changes.size(), expected);
        // A silent failure leaves its error text in the provider even though no signal was sent,
        // so the caller can still find it.
        if (silent && status)
            QVERIFY(bench.provider.error().has_value());
    }

    void busyFlagFollowsARun()
    {
        Bench bench;
        bench.natal(ChartFixtures::load("chart_natal.json"));
        // The flag is sampled inside the signal handler, so the list records what a listener would
        // see at each notification, not just the final state.
        QList<bool> busy;
        connect(&bench.provider, &ChartProvider::changed, this,
                [&] { busy.append(bench.provider.isLoading()); });
        bench.calculate();
        // The flag is already up at the first signal and down at the last, so a listener that
        // redraws on changed ends with the busy state removed.
        QCOMPARE(busy, (QList<bool>{true, true, false}));
        QVERIFY(bench.provider.lastChart());
        QVERIFY(!bench.provider.error());
    }

    void failureTexts_data()
    {
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        // For a 422 the detail text of the body is shown after a fixed prefix. A 503 ignores its
        // body and gives a general message instead.
        QTest::newRow("natal 422") << false << 422 << QByteArray(R"({"detail":"经度超出范围"})") << "计算失败：经度超出范围";
        QTest::newRow("natal 503") << false << 503 << QByteArray("<html/>") << "服务暂时不可用，请稍后再试";
        // Status 200 does not make an answer acceptable: the body must be a map, and the error
        // names the path and the kind of value found.
        QTest::newRow("natal answer is no map") << false << 200 << QByteArray("[1]")
                                                << "服务器连接失败：\"answer of /api/v1/chart/calculate\" holds a list where a map is read";
        // Here detail is a list of objects rather than a text, and the message is taken from the
        // msg member of its entry.
        QTest::newRow("flow year 422") << true << 422 << QByteArray(R"({"detail":[{"msg":"流年超出范围"}]})")
                                       << "计算失败：流年超出范围";
        QTest::newRow("flow-year answer is no map") << true << 200 << QByteArray("\"x\"")
                                                    << "服务器流年计算失败：\"answer of /api/v1/chart/liunian\" holds a text where a map is read";
    }

    void failureTexts()
    {
        QFETCH(bool, liunian);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        Bench bench;
        bench.natal(ChartFixtures::load("chart_natal.json"));
        bench.calculate();
        // The pointer is kept so that later checks can compare identity: the same object must
        // still be held, not an equal copy.
        const auto previous = bench.provider.lastChart();
        // The calculate path already has a good reply from the first run; for the natal rows this
        // registration takes its place.
        bench.backend.on("POST", liunian ? liunianPath : calculatePath, Reply::text(body, "application/json", status));
        liunian ? bench.calculateLiunian() : bench.calculate();

        QCOMPARE(bench.provider.error(), std::optional<QString>(error));
        // The previous chart stays on show beside the failure, until clearError takes the text.
        QCOMPARE(bench.provider.lastChart().get(), previous.get());
        // No row has a successful flow-year run, so nothing may be held here even after the
        // flow-year requests.
        QVERIFY(!bench.provider.lastLiunian());
        bench.provider.clearError();
        QVERIFY(!bench.provider.error());
        QCOMPARE(bench.provider.lastChart().get(), previous.get());
    }

    void unreachableBackend()
    {
        // This listener gives no answer, so the request ends by timeout. The small factor shortens
        // the client's time limits so that the test does not wait for the normal ones.
        SilentListener silent;
        ApiService api(silent.baseUrl().toString());
        api.client().setTimeoutFactor(0.002);
        ChartProvider provider(api);
        TestAwait::await(provider.calculateChart(ChartFixtures::chartRequest()));
        QCOMPARE(provider.error(), std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));

        // A refused connection fails in another way than a timeout, yet the user is shown the same
        // text.
        ApiService refused(StandInBackend::refusedUrl().toString());
        ChartProvider other(refused);
        TestAwait::await(other.calculateLiunian(ChartFixtures::liunianRequest()));
        QCOMPARE(other.error(), std::optional<QString>(QStringLiteral("网络连接失败，请检查网络后重试")));
    }

    void cancelledRequestShowsNoError_data()
    {
        QTest::addColumn<bool>("flowYear");
        QTest::newRow("natal chart") << false;
        QTest::newRow("flow year") << true;
    }

    // The client goes (the program ends) while a chart is being calculated: a cancellation is
    // no failure, so no error text appears and nobody is told of a change.
    void cancelledRequestShowsNoError()
    {
        QFETCH(bool, flowYear);
        StandInBackend backend;
        const QString path = flowYear ? liunianPath : calculatePath;
        // The condition stays false, so the reply is held back and the request is still open when
        // the client is destroyed.
        backend.on("POST", path, Reply::json(Json::object()).withHeldUntil([] { return false; }));
        // The service is held by pointer so that it can be destroyed while the provider lives on.
        auto api = std::make_unique<ApiService>(backend.baseUrl().toString());
        ChartProvider provider(*api);
        // The run is detached because awaiting it would block: its reply is held back for good.
        if (flowYear)
            Async::runDetached(provider.calculateLiunian(ChartFixtures::liunianRequest()));
        else
            Async::runDetached(provider.calculateChart(ChartFixtures::chartRequest()));
        // Without this wait the client could be destroyed before the request reached the backend,
        // and the test would not cover a cancellation in flight.
        QTRY_VERIFY(!backend.requestsTo("POST", path).isEmpty());
        // The spy is attached only now, so the notifications from the start of the run are not
        // counted and the expected count is zero.
        QSignalSpy changes(&provider, &ChartProvider::changed);

        api.reset();
        QVERIFY(!provider.error());
        QCOMPARE(changes.count(), 0);
    }

    void mergeDongwei_data()
    {
        // In the first row the age 30 gives way to the flow year's 36, while year_lines keeps age
        // 1. The flow year's own year_lines with age 99 and its boundary_years do not reach the
        // result.
        QTest::addColumn<QByteArray>("natal");
        QTest::addColumn<QByteArray>("flowYear");
        QTest::addColumn<QByteArray>("merged");

        // "-" leaves the block out of the answer.
        QTest::newRow("flow-year current and lists over natal year lines")
            << QByteArray(R"({"year_lines":[{"age":1}],"current":{"age":30},"natal_dingxing":["土"]})")
            << QByteArray(R"({"current":{"age":36},"liunian_dingxing":["木"],"year_lines":[{"age":99}],"boundary_years":["2025"]})")
            << QByteArray(R"({"year_lines":[{"age":1}],"current":{"age":36},"natal_dingxing":["土"],"liunian_dingxing":["木"]})");
        // A null current counts as not given, so age 30 stays, but an empty list is a value and is
        // taken.
        QTest::newRow("null current keeps the natal one")
            << QByteArray(R"({"current":{"age":30},"natal_dingxing":["土"]})")
            << QByteArray(R"({"current":null,"natal_dingxing":["火"],"liunian_dingxing":[]})")
            << QByteArray(R"({"current":{"age":30},"natal_dingxing":["火"],"liunian_dingxing":[]})");
        // Unlike current, a null natal_dingxing replaces the natal list. The two members follow
        // different rules, and this row pins that down.
        QTest::newRow("null top stars are taken")
            << QByteArray(R"({"natal_dingxing":["土"]})")
            << QByteArray(R"({"natal_dingxing":null})")
            << QByteArray(R"({"natal_dingxing":null})");
        QTest::newRow("no flow-year block leaves the natal one")
            << QByteArray(R"({"year_lines":[{"age":1}],"current":{"age":30}})") << QByteArray("-")
            << QByteArray(R"({"year_lines":[{"age":1}],"current":{"age":30}})");
        // Only current, natal_dingxing and liunian_dingxing pass from the flow year. Its
        // year_lines is left out even when the natal block has none to offer.
        QTest::newRow("empty natal takes up to three flow-year members")
            << QByteArray("{}")
            << QByteArray(R"({"year_lines":[{"age":99}],"current":{"age":36},"natal_dingxing":["金"],"liunian_dingxing":["木"]})")
            << QByteArray(R"({"current":{"age":36},"natal_dingxing":["金"],"liunian_dingxing":["木"]})");
        QTest::newRow("both empty: the flow-year member stays") << QByteArray("{}") << QByteArray("{}") << QByteArray("{}");
        // With no block on either side the merge must not invent an empty one, which is why
        // absence and {} are separate rows.
        QTest::newRow("both absent: none") << QByteArray("-") << QByteArray("-") << QByteArray("-");
        QTest::newRow("natal empty, flow year absent") << QByteArray("{}") << QByteArray("-") << QByteArray("{}");
        QTest::newRow("flow year null over natal null") << QByteArray("null") << QByteArray("null") << QByteArray("null");
    }

    void mergeDongwei()
    {
        QFETCH(QByteArray, natal);
        QFETCH(QByteArray, flowYear);
        QFETCH(QByteArray, merged);

        // The two answers share bottom_left with different values and each has one member of its
        // own, so one pair of maps shows replacement, keeping and adding.
        Json natalChart = {{"basic", {{"name", "李明"}}}, {"bottom_left", {{"daxian", "命宫"}}}};
        Json flowAnswer = {{"liunian_basic", {{"tai_sui", "吴遂"}}}, {"bottom_left", {{"daxian", "田宅宫"}}}};
        if (natal != "-")
            natalChart["dongwei"] = Json::parse(natal.toStdString());
        if (flowYear != "-")
            flowAnswer["dongwei"] = Json::parse(flowYear.toStdString());

        Bench bench;
        bench.natal(natalChart);
        bench.flowYear(flowAnswer);
        // The natal run comes first so that the flow-year run finds a chart to merge onto.
        bench.calculate();
        bench.calculateLiunian();

        const auto map = bench.provider.mergedChart();
        QVERIFY(map);
        // The block is compared as dumped text, so the order of its members is checked along with
        // their values.
        const QString dongwei = map->contains("dongwei") ? QString::fromStdString(map->at("dongwei").dump())
                                                         : QStringLiteral("-");
        QCOMPARE(dongwei, QString::fromUtf8(merged));
        // Every flow-year member is laid over the natal map; the flow year wins shared keys.
        QCOMPARE(memberText(map, "bottom_left"), QStringLiteral(R"({"daxian":"田宅宫"})"));
        QCOMPARE(memberText(map, "basic"), QStringLiteral(R"({"name":"李明"})"));
        QCOMPARE(memberText(map, "liunian_basic"), QStringLiteral(R"({"tai_sui":"吴遂"})"));
        // The natal map itself is never changed.
        QCOMPARE(JsonText::textOf(*bench.provider.lastChart()), JsonText::textOf(natalChart));
    }

    void mergeOfTheSampleCharts()
    {
        Bench bench;
        const Json natal = ChartFixtures::load("chart_natal.json");
        const Json flowYear = ChartFixtures::load("liunian_answer.json");
        bench.natal(natal);
        bench.flowYear(flowYear);
        bench.calculate();
        bench.calculateLiunian();

        const auto merged = bench.provider.mergedChart();
        QVERIFY(merged);
        // The keys are collected in iteration order, because the following checks are about
        // position as well as presence.
        QStringList keys;
        for (const auto &[key, value] : merged->items())
            keys.append(JsonText::toQString(key));
        // Natal members keep their places, replaced ones included; new ones follow in order.
        QCOMPARE(keys.mid(0, 3), (QStringList{"basic", "basic_info", "liming"}));
        // Places 0 to 20 come before liunian_basic.
        QCOMPARE(keys.indexOf("liunian_basic"), 21);
        QCOMPARE(keys.mid(22, 3), (QStringList{"liunian_bazi", "liunian_planets", "liunian_shensha"}));
        // 22 members up to and including liunian_basic plus 12 after it make 34.
        QCOMPARE(keys.size(), 22 + 12);

        const Json &dongwei = merged->at("dongwei");
        // year_lines, boundary_years and chuxian_date are not among the three members a flow year
        // can replace, so these values come from the natal fixture. The current and star lists
        // come from the flow-year one.
        QCOMPARE(dongwei.at("year_lines").size(), std::size_t(100));
        QCOMPARE(JsonText::textOf(dongwei.at("boundary_years").at(0)), QStringLiteral("1990"));
        QCOMPARE(JsonText::textOf(dongwei.at("current").at("zodiac_lon")), QStringLiteral("298.1"));
        QCOMPARE(JsonText::textOf(dongwei.at("natal_dingxing")), QStringLiteral(R"(["土星（明）"])"));
        QCOMPARE(JsonText::textOf(dongwei.at("liunian_dingxing")), QStringLiteral(R"(["木星（明）","水星（暗）"])"));
        QCOMPARE(JsonText::textOf(dongwei.at("chuxian_date")), QStringLiteral("1993-12-28"));
        // bottom_left must equal the flow year's value, while planets must still equal the natal
        // one.
        QCOMPARE(memberText(merged, "bottom_left"), JsonText::textOf(flowYear.at("bottom_left")));
        QCOMPARE(memberText(merged, "planets"), JsonText::textOf(natal.at("planets")));
    }

    void flowYearBeforeAnyNatalChart()
    {
        Bench bench;
        bench.flowYear(ChartFixtures::load("liunian_answer.json"));
        bench.calculateLiunian();
        // With no natal chart held there is nothing to merge onto, and mergedChart hands out the
        // very object that lastLiunian holds.
        QVERIFY(!bench.provider.lastChart());
        // The answer itself, unmerged.
        QCOMPARE(bench.provider.mergedChart().get(), bench.provider.lastLiunian()->data.get());
    }

    // A merged map describes one natal chart; once another natal chart is held, the old merge
    // is not handed out with it, whatever path led there.
    void mergedMapBelongsToItsNatalChart_data()
    {
        // next lists steps separated by ", " which run after a first successful natal and
        // flow-year pair; shown says whether a merged chart must exist at the end.
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("shown");

        QTest::newRow("lingfan natal run without a flow year") << "natal" << false;
        QTest::newRow("silent natal run without a flow year") << "silent natal" << false;
        // The flow-year failure cannot bring the old merge back: the new natal chart has already
        // parted from it.
        QTest::newRow("new natal chart, failed flow year") << "natal, liunian 500" << false;
        QTest::newRow("new natal chart, new flow year") << "natal, liunian" << true;
        QTest::newRow("same natal chart, failed flow year") << "liunian 500" << true;
        // A failed natal run replaces nothing, so the chart and the merge resting on it remain a
        // valid pair.
        QTest::newRow("failed natal run keeps the chart and its merge") << "natal 422" << true;
        QTest::newRow("new natal chart, completeSilentCalculation without flow year") << "natal, complete" << false;
        // The workspace's silent run for a lingfan chart asks for no flow year; the one held
        // was computed for the tropical chart and must not be laid over the new one.
        QTest::newRow("silent lingfan run after a tropical chart with its flow year")
            << "silent lingfan natal, complete" << false;
        QTest::newRow("flow year of the chart now held, completeSilentCalculation")
            << "silent natal, silent liunian, complete" << true;
    }

    void mergedMapBelongsToItsNatalChart()
    {
        QFETCH(QString, next);
        QFETCH(bool, shown);

        Bench bench;
        bench.natal(ChartFixtures::load("chart_natal.json"));
        bench.flowYear(ChartFixtures::load("liunian_answer.json"));
        bench.calculate();
        bench.calculateLiunian();
        const auto firstMerge = bench.provider.mergedChart();
        // This check matters for the rows that expect no merge later: it shows that one existed
        // and was withdrawn.
        QVERIFY(firstMerge);

        Json lingfan = ChartFixtures::load("chart_lingfan.json");
        for (const QString &step : next.split(", ")) {
            // As in notifications, a trailing number is the reply status: "liunian 500" gives 500
            // and "silent natal" gives 0.
            const int status = step.section(' ', -1).toInt();
            const bool silent = step.startsWith("silent");
            if (step.contains("natal")) {
                // The reply is registered anew for each natal step, so a failing status applies to
                // that step only. Successful natal steps answer with the lingfan fixture, which
                // differs from the first chart.
                bench.backend.on("POST", calculatePath,
                                 status ? Reply::json({{"detail", "x"}}, status) : Reply::json(lingfan));
                ChartRequest request = ChartFixtures::chartRequest();
                // Only this step changes the request itself, setting the chart type and leaving
                // gender out.
                if (step.contains("lingfan")) {
                    request.chartType = QStringLiteral("lingfan");
                    request.gender.reset();
                }
                TestAwait::await(bench.provider.calculateChart(request, silent));
            } else if (step.contains("liunian")) {
                // Without a status the good flow-year reply registered at the start is still in
                // force.
                if (status)
                    bench.backend.on("POST", liunianPath, Reply::json({{"detail", "x"}}, status));
                bench.calculateLiunian(silent);
            } else if (step == "complete") {
                bench.provider.completeSilentCalculation();
            }
        }

        const auto merged = bench.provider.mergedChart();
        QCOMPARE(bool(merged), shown);
        // A leftover merge would carry the basic block of the first chart, so comparing this
        // member shows which natal chart the merge rests on.
        if (merged) {
            // Whatever is shown rests on the natal chart now held.
            QCOMPARE(memberText(merged, "basic"), memberText(bench.provider.lastChart(), "basic"));
        }
    }

    // The silent pair: both calculations start together, the flow year answers first and is
    // merged onto the previous natal chart; completeSilentCalculation puts it on the new one.
    void silentPairMergesTheLatestPair()
    {
        Bench bench;
        bench.natal(ChartFixtures::load("chart_natal.json"));
        bench.flowYear(ChartFixtures::load("liunian_answer.json"));
        bench.calculate();
        bench.calculateLiunian();
        // The two loud runs above have sent their own notifications; clearing the spy lets the
        // later counts speak for the silent pair alone.
        bench.changes.clear();

        Json next = ChartFixtures::load("chart_natal.json");
        // The names are altered in both answers so that the final merge can be told from one made
        // of the first pair.
        next["basic"]["name"] = "王芳";
        // The 150 ms delay makes the undelayed flow-year answer arrive first, which is the order
        // this test needs.
        bench.natal(next, 150);
        Json flowYear = ChartFixtures::load("liunian_answer.json");
        flowYear["liunian_basic"]["tai_sui"] = "郭嘉";
        bench.flowYear(flowYear);

        TestAwait::await(both(bench.provider.calculateChart(ChartFixtures::chartRequest(), true),
                              bench.provider.calculateLiunian(ChartFixtures::liunianRequest(), true)));
        QCOMPARE(bench.changes.size(), 0);
        // Both runs succeeded, yet no merge is offered: the one made when the flow year arrived
        // belongs to the natal chart that has since been replaced.
        QVERIFY(!bench.provider.mergedChart());

        // This call builds the merge from the natal chart and flow year now held and sends the
        // single notification for the whole pair.
        bench.provider.completeSilentCalculation();
        QCOMPARE(bench.changes.size(), 1);
        const auto merged = bench.provider.mergedChart();
        QVERIFY(merged);
        QCOMPARE(JsonText::textOf(merged->at("basic").at("name")), QStringLiteral("王芳"));
        QCOMPARE(JsonText::textOf(merged->at("liunian_basic").at("tai_sui")), QStringLiteral("郭嘉"));
    }

    void olderAnswersNeverReplaceNewerOnes_data()
    {
        QTest::addColumn<bool>("liunian");
        QTest::addColumn<bool>("olderFails");
        QTest::addColumn<bool>("newerFails");
        // held names what must remain: the newer answer, the chart loaded at the start ("first"),
        // or nothing ("none").
        QTest::addColumn<QString>("held");

        QTest::newRow("natal: slow old chart") << false << false << false << "new";
        QTest::newRow("natal: slow old failure") << false << true << false << "new";
        // The newer request decides even when it fails. The old answer arrives later with a good
        // chart, but it is dropped and the starting chart stays.
        QTest::newRow("natal: slow old chart after a new failure") << false << false << true << "first";
        QTest::newRow("flow year: slow old answer") << true << false << false << "new";
        QTest::newRow("flow year: slow old failure") << true << true << false << "new";
        // No flow year was loaded beforehand, so after the newer failure there is nothing to fall
        // back on.
        QTest::newRow("flow year: slow old answer after a new failure") << true << false << true << "none";
    }

    void olderAnswersNeverReplaceNewerOnes()
    {
        QFETCH(bool, liunian);
        QFETCH(bool, olderFails);
        QFETCH(bool, newerFails);
        QFETCH(QString, held);

        Bench bench;
        const Json natal = ChartFixtures::load("chart_natal.json");
        bench.natal(natal);
        bench.calculate(); // the "first" chart
        // Kept for an identity check, which shows that the starting chart was left in place rather
        // than replaced by an equal one.
        const auto first = bench.provider.lastChart();

        // The stand-in answers by the name in the request: "old" slowly, "new" at once.
        const auto answer = [&](const StandInBackend::RecordedRequest &request) {
            const QString name = JsonText::textOf(request.json().at("name"));
            const bool fails = name == "old" ? olderFails : newerFails;
            Json body = liunian ? Json{{"liunian_basic", {{"tai_sui", JsonText::toStd(name)}}}} : natal;
            if (!liunian)
                body["basic"]["name"] = JsonText::toStd(name);
            // The failure text carries the request's name, so the provider's error reveals which
            // of the two runs set it.
            Reply reply = fails ? Reply::json({{"detail", JsonText::toStd(name) + " failed"}}, 422) : Reply::json(body);
            // 300 ms is meant to let the "new" run finish completely before the "old" reply
            // arrives.
            return name == "old" ? reply.withDelay(300) : reply;
        };
        bench.backend.on("POST", liunian ? liunianPath : calculatePath, answer);

        // Started one after the other (argument order is unspecified in C++).
        QCoro::Task<void> older = liunian ? bench.provider.calculateLiunian(namedLiunianRequest("old"))
                                          : bench.provider.calculateChart(namedChartRequest("old"));
        // This run starts while the older one is still open, which makes it the latest.
        QCoro::Task<void> newer = liunian ? bench.provider.calculateLiunian(namedLiunianRequest("new"))
                                          : bench.provider.calculateChart(namedChartRequest("new"));
        TestAwait::await(both(std::move(older), std::move(newer)));

        // An error is expected only when the newer run fails. If the older one fails late, its
        // text must not appear over the newer success.
        const std::optional<QString> expectedError =
            newerFails ? std::optional<QString>(QStringLiteral("计算失败：new failed")) : std::nullopt;
        QCOMPARE(bench.provider.error(), expectedError);
        if (liunian) {
            const auto &answerHeld = bench.provider.lastLiunian();
            QCOMPARE(answerHeld ? memberText(answerHeld->data, "liunian_basic") : QStringLiteral("none"),
                     held == "none" ? QStringLiteral("none") : QStringLiteral(R"({"tai_sui":"new"})"));
        } else if (held == "first") {
            QCOMPARE(bench.provider.lastChart().get(), first.get());
        } else {
            QCOMPARE(JsonText::textOf(bench.provider.lastChart()->at("basic").at("name")), QStringLiteral("new"));
        }
        // The late end of the older run must not leave the provider marked as busy either.
        QVERIFY(!bench.provider.isLoading());
    }

    void malformedDongwei_data()
    {
        QTest::addColumn<bool>("natalIsMalformed");
        QTest::newRow("natal dongwei is a text") << true;
        QTest::newRow("flow-year dongwei is a list") << false;
    }

    void malformedDongwei()
    {
        QFETCH(bool, natalIsMalformed);

        Bench bench;
        // In the first row the natal fixture itself has the wrong kind of block, and the flow-year
        // answer is left as it is.
        bench.natal(natalIsMalformed ? ChartFixtures::load("chart_mistyped.json") : ChartFixtures::load("chart_natal.json"));
        Json flowYear = ChartFixtures::load("liunian_answer.json");
        // An empty list is still a list, so it is rejected where a map is required.
        if (!natalIsMalformed)
            flowYear["dongwei"] = Json::array();
        bench.flowYear(flowYear);
        bench.calculate();
        bench.calculateLiunian();

        // The flow-year run reports the failure; the overlay is already in place.
        QVERIFY(bench.provider.error()->startsWith(QStringLiteral("服务器流年计算失败：\"dongwei of the")));
        // The answer is not kept as the last flow year although its members can already be seen in
        // the overlay checked next.
        QVERIFY(!bench.provider.lastLiunian());
        const auto overlay = bench.provider.mergedChart();
        QVERIFY(overlay);
        // liunian_basic exists only through the flow-year answer here, so finding it shows that
        // the overlay took place before the block was rejected.
        QCOMPARE(memberText(overlay, "liunian_basic"), JsonText::textOf(flowYear.at("liunian_basic")));
    }

    // In a silent pair the flow year may merge cleanly onto the previous chart; the malformed
    // block then meets completeSilentCalculation, which fails before it notifies.
    void malformedDongweiInSilentRun_data()
    {
        QTest::addColumn<bool>("natalIsMalformed");
        QTest::newRow("natal dongwei is a text") << true;
        QTest::newRow("flow-year dongwei is a list") << false;
    }

    void malformedDongweiInSilentRun()
    {
        QFETCH(bool, natalIsMalformed);

        Bench bench;
        Json flowYear = ChartFixtures::load("liunian_answer.json");
        // A good chart is loaded first so that the fast flow-year answer merges without trouble.
        // The malformed chart then arrives 150 ms later and replaces it.
        if (natalIsMalformed) {
            bench.natal(ChartFixtures::load("chart_natal.json"));
            bench.calculate();
            bench.natal(ChartFixtures::load("chart_mistyped.json"), 150);
        } else {
            flowYear["dongwei"] = Json::array();
            // In this row no natal chart is held when the flow year arrives, so its malformed
            // block has nothing to be merged with yet.
            bench.natal(ChartFixtures::load("chart_natal.json"), 150);
        }
        bench.flowYear(flowYear);
        bench.changes.clear();

        TestAwait::await(both(bench.provider.calculateChart(ChartFixtures::chartRequest(), true),
                              bench.provider.calculateLiunian(ChartFixtures::liunianRequest(), true)));
        // Neither run met the two blocks together, so both count as successful and the problem is
        // still unreported at this point.
        QVERIFY(!bench.provider.error());
        QVERIFY(bench.provider.lastLiunian());
        // The merge is now attempted on the final pair, and the exception reaches the caller
        // instead of being turned into an error text.
        QVERIFY_THROWS_EXCEPTION(MalformedChart, bench.provider.completeSilentCalculation());
        QCOMPARE(bench.changes.size(), 0);
    }

    void lastBaziFullRaw_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected");

        // An empty fixture name means that no calculation is run, so the provider is asked while
        // it holds no chart.
        QTest::newRow("no chart") << "" << "none";
        QTest::newRow("full chart") << "chart_natal.json" << "map";
        // An empty block is still a block: it yields a map, while a chart lacking the member
        // yields none.
        QTest::newRow("empty block") << "chart_empty_blocks.json" << "map";
        QTest::newRow("no block") << "chart_missing_blocks.json" << "none";
        QTest::newRow("block is a list") << "chart_mistyped.json" << "MalformedChart";
    }

    void lastBaziFullRaw()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);

        Bench bench;
        if (!fixture.isEmpty()) {
            bench.natal(ChartFixtures::load(fixture));
            bench.calculate();
        }
        QString outcome;
        // Turning the exception into a text lets one comparison cover the three outcomes.
        try {
            const auto block = bench.provider.lastBaziFullRaw();
            outcome = block ? QStringLiteral("map") : QStringLiteral("none");
            if (block) {
                // The chart's own block, shared, and readable through the typed wrapper.
                QCOMPARE(block.get(), &bench.provider.lastChart()->at("bazi_full"));
                // The result is not used. The call only has to succeed, because a MalformedChart
                // from it would be caught below and change the outcome.
                BaziFullResponse{block}.dayun();
            }
        } catch (const MalformedChart &) {
            outcome = QStringLiteral("MalformedChart");
        }
        QCOMPARE(outcome, expected);
    }

    void placeTreeLoadsOnce()
    {
        Bench bench;
        // The handler reads this variable by reference at each request, so changing it between
        // loads changes the next reply.
        int status = 500;
        bench.backend.on("GET", citiesPath, [&](const StandInBackend::RecordedRequest &) {
            return status == 200 ? Reply::json(ChartFixtures::load("cities_3level.json")) : Reply::empty(status);
        });

        TestAwait::await(bench.provider.loadCities3Level());
        // After a refusal the tree is empty but the pointer is not null, so it can be read without
        // a check.
        QVERIFY(bench.provider.cities3Level()->empty());
        status = 200;
        TestAwait::await(bench.provider.loadCities3Level());
        QCOMPARE(bench.provider.cities3Level()->size(), std::size_t(6));
        TestAwait::await(bench.provider.loadCities3Level());
        // Three loads make two requests: the refused one is tried again, and once the tree is held
        // the third load asks for nothing. The signal count below is two for the same reason.
        QCOMPARE(bench.backend.requests().size(), 2);
        QCOMPARE(bench.changes.size(), 2);
    }

    // Two loads in flight together: the later answer stays, but a refused one does not wipe
    // the tree the other brought in.
    void overlappingPlaceTreeLoads_data()
    {
        // The later answer has one entry and the earlier one six, so the final size tells which
        // tree is held.
        QTest::addColumn<int>("laterStatus");
        QTest::addColumn<int>("size");
        QTest::newRow("later answer wins") << 200 << 1;
        QTest::newRow("later refusal keeps the tree") << 500 << 6;
    }

    void overlappingPlaceTreeLoads()
    {
        QFETCH(int, laterStatus);
        QFETCH(int, size);

        Bench bench;
        int calls = 0;
        // Requests are told apart by arrival: the first is answered after 50 ms and the second
        // after 250 ms, so the second reply is always meant to come last.
        bench.backend.on("GET", citiesPath, [&](const StandInBackend::RecordedRequest &) {
            if (++calls == 1)
                return Reply::json(ChartFixtures::load("cities_3level.json")).withDelay(50);
            return (laterStatus == 200 ? Reply::json(Json::parse(R"([{"name":"北京市"}])")) : Reply::empty(laterStatus))
                .withDelay(250);
        });
        TestAwait::await(both(bench.provider.loadCities3Level(), bench.provider.loadCities3Level()));
        // Both loads reach the backend, since neither found a tree when it began; a load in flight
        // does not hold back another.
        QCOMPARE(calls, 2);
        QCOMPARE(int(bench.provider.cities3Level()->size()), size);
        // Each load notifies once, including the refused one that leaves the tree as it was.
        QCOMPARE(bench.changes.size(), 2);
    }

    void referenceLoadFailuresAreLogged_data()
    {
        QTest::addColumn<bool>("cities");
        QTest::newRow("place tree") << true;
        QTest::newRow("meanings") << false;
    }

    void referenceLoadFailuresAreLogged()
    {
        QFETCH(bool, cities);
        SilentListener silent;
        ApiService api(silent.baseUrl().toString());
        api.client().setTimeoutFactor(0.002);
        ChartProvider provider(api);
        QSignalSpy changes(&provider, &ChartProvider::changed);

        // The patterns require a line break after the timeout text, so the warning has to carry a
        // further line. It must be announced before the load starts.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(cities ? "^loadCities3Level error: 请求超时\n" : "^loadShenshaMeanings error: 请求超时\n"));
        TestAwait::await(cities ? provider.loadCities3Level() : provider.loadShenshaMeanings());
        // Both getters are checked in each row: whichever load failed, the two references stay
        // empty and can still be dereferenced.
        QVERIFY(provider.cities3Level()->empty());
        QVERIFY(provider.shenshaMeanings()->empty());
        // A timeout is only logged, in contrast to a refused status for the place tree, which does
        // notify.
        QCOMPARE(changes.size(), 0);
    }

    void meaningsLoad()
    {
        Bench bench;
        // The handler captures this by reference, so the assignment further down changes what the
        // second load receives.
        Json answer = Json::object();
        bench.backend.on("GET", meaningsPath, [&](const StandInBackend::RecordedRequest &) { return Reply::json(answer); });

        TestAwait::await(bench.provider.loadShenshaMeanings());
        QVERIFY(bench.provider.shenshaMeanings()->empty());
        answer = ChartFixtures::load("shensha_meanings.json");
        TestAwait::await(bench.provider.loadShenshaMeanings());
        TestAwait::await(bench.provider.loadShenshaMeanings());
        // The empty first answer does not count as loaded, so the second call asks again. The
        // third finds meanings in place and sends nothing, which makes two requests for three
        // calls.
        QCOMPARE(bench.backend.requests().size(), 2);
        QVERIFY(ShenshaMeanings::read(*bench.provider.shenshaMeanings()).danyan);
        // Loading meanings stays silent, so a view has to read them when it needs them and cannot
        // wait for changed.
        QCOMPARE(bench.changes.size(), 0);
    }
};

QIONGSHU_TEST(ChartProviderTest);

#include "chart_provider_test.moc"
