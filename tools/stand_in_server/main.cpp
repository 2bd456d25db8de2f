// A local stand-in for the charting service: the tests' stand-in backend serving the sample
// charts on a fixed port of 127.0.0.1.
//
//     qiongshu_stand_in [port]      (18765 when not given)
//
// Prints the base address on one line once it listens. Every chart request gets the same
// sample chart (a lingfan request the lingfan sample); accounts, archives, settings and the
// public case library are not served. Logs the method and path of each request, never a header or a body.

#include "support/stand_in_backend.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using Json = nlohmann::ordered_json;
using Reply = StandInBackend::Reply;

namespace {

constexpr quint16 defaultPort = 18765;

Json fixture(const QString &name)
{
    QFile file(QStringLiteral(QIONGSHU_FIXTURES_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the sample " + name.toStdString());
    const QByteArray bytes = file.readAll();
    return Json::parse(bytes.constBegin(), bytes.constEnd());
}

std::string textOf(const Json &map, const char *key)
{
    const auto found = map.find(key);
    return found != map.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The place search of the sample place tree: every city and area whose line holds the query.
Json searchPlaces(const Json &tree, const std::string &query)
{
    Json results = Json::array();
    const auto consider = [&](const std::string &line, const Json &place, const Json &city) {
        if (query.empty() || line.find(query) == std::string::npos)
            return;
        Json result = {{"label", line}, {"name", textOf(place, "name")}, {"is_overseas", false}};
        for (const char *key : {"lon", "lat", "tz"}) {
            const Json &value = place.contains(key) ? place[key] : city.value(key, Json());
            if (!value.is_null())
                result[key] = value;
        }
        results.push_back(std::move(result));
    };
    for (const Json &province : tree) {
        for (const Json &city : province.value("cities", Json::array())) {
            const std::string cityLine = textOf(province, "name") + " " + textOf(city, "name");
            const Json &areas = city.value("areas", Json::array());
            if (areas.empty())
                consider(cityLine, city, city);
            for (const Json &area : areas)
                consider(cityLine + " " + textOf(area, "name"), area, city);
        }
    }
    return results;
}

void serveSamples(StandInBackend &backend)
{
    const Json natal = fixture(QStringLiteral("chart_natal.json"));
    const Json lingfan = fixture(QStringLiteral("chart_lingfan.json"));
    const Json flowYear = fixture(QStringLiteral("liunian_answer.json"));
    const Json places = fixture(QStringLiteral("cities_3level.json"));

    backend.on("POST", "/api/v1/chart/calculate", [natal, lingfan](const StandInBackend::RecordedRequest &request) {
        return Reply::json(textOf(request.json(), "chart_type") == "lingfan" ? lingfan : natal);
    });
    backend.on("POST", "/api/v1/chart/liunian", Reply::json(flowYear));
    backend.on("GET", "/api/v1/shensha/meanings", Reply::json(fixture(QStringLiteral("shensha_meanings.json"))));
    backend.on("GET", "/api/v1/cities_3level", Reply::json(places));
    backend.on("POST", "/api/v1/places/search", [places](const StandInBackend::RecordedRequest &request) {
        return Reply::json({{"results", searchPlaces(places, textOf(request.json(), "query"))}});
    });
    backend.on("POST", "/api/v1/geocode", Reply::json({{"detail", "not found"}}, 404));
    backend.on("POST", "/api/v1/timezone/resolve", Reply::json({{"detail", "not served by the stand-in"}}, 404));
    backend.on("POST", "/api/v1/bazi/reverse-search",
               Reply::json(Json::parse(R"({"matches":[{"year":1990,"month":6,"day":15,"hour":8,"minute":30,)"
                                       R"("shi_zhi_range":"07:00-09:00"}]})")));
    backend.on("GET", "/api/v1/app/version", Reply::json({{"version", "1.2.15"}}));
    backend.on("GET", "/api/v1/settings/download", Reply::json({{"detail", "no cloud settings"}}, 404));
    backend.on("POST", "/api/v1/settings/upload", Reply::json(Json::object()));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool valid = true;
    const quint16 port = arguments.size() > 1 ? arguments[1].toUShort(&valid) : defaultPort;
    if (!valid || port == 0) {
        std::fprintf(stderr, "usage: qiongshu_stand_in [port]\n");
        return 2;
    }

    StandInBackend backend(nullptr, port);
    if (!backend.isListening()) {
        std::fprintf(stderr, "qiongshu_stand_in: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    try {
        serveSamples(backend);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "qiongshu_stand_in: %s\n", error.what());
        return 1;
    }
    QTextStream out(stdout);
    QObject::connect(&backend, &StandInBackend::requestArrived, &backend, [&backend, &out] {
        const auto request = backend.last();
        out << request.method << ' ' << request.path << Qt::endl;
        // A long session would otherwise keep every request it ever served.
        backend.clearRequests();
    });

    out << "http://127.0.0.1:" << port << Qt::endl;
    return app.exec();
}
