#pragma once

// The decoded chart answers and the typed readings of their shared parts: planet entries and names, the place tree and the shensha meaning tables.

#include "chart/chart_reader.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A natal chart result as the backend sent it. The map is shared, never copied or changed.
struct ChartResponse
{
    std::shared_ptr<const Json> data;
};

// A flow-year answer as the backend sent it, shared like ChartResponse.
struct LiunianResponse
{
    std::shared_ptr<const Json> data;
};

// The eleven bodies under their one-character and full names.
//
// The backend's spelling of the Sun and the Moon is not settled (日 or 太阳; 月, 太阴 or
// 月亮), and different views used to look them up under different spellings, so a view could
// lose the two bodies depending on what the backend sent. Every lookup goes through here and
// accepts all of them.
namespace PlanetNames {

// 日 月 水 金 火 木 土 计 罗 孛 炁, in this order.
const QStringList &shortNames();
// 太阳→日, 太阴 and 月亮→月, 水星→水, ... 紫炁→炁; any other name unchanged.
QString toShort(const QString &name);
// 日→太阳, 月→太阴, 水→水星, ... 炁→紫炁; any other name unchanged.
QString toFull(const QString &name);
// Whether two names, each short or full, name the same body (a name outside the tables only
// matches itself).
bool sameBody(const QString &a, const QString &b);

} // namespace PlanetNames

// One item of a `planets` or `liunian_planets` list, read leniently.
struct PlanetEntry
{
    QString name;
    QString display;
    double lon = 0;
    double lat = 0;
    QString gong; // a branch as a rule; a palace number arrives as its decimal text
    double gongDu = 0;
    QString xiu;
    double xiuDu = 0;
    QStringList status;

    // Which alternative English keys to accept: the star chart, the dialogs and the
    // star-positions panel take "longitude" and "gong_degree" in place of missing "lon" and
    // "gong_du"; the reports and the judgement notes take only the snake_case keys.
    enum class Keys { withAlternatives, snakeCaseOnly };

    // `status` may also be a single word, as most views accept it.
    static PlanetEntry read(const Json &entry, Keys keys = Keys::withAlternatives);
    // The map items of a planet list in list order; other items are skipped.
    static QList<PlanetEntry> readList(const Json &list, Keys keys = Keys::withAlternatives);
    // The first map item of `list` whose `name` names `body` (short or full name).
    static std::optional<PlanetEntry> find(const Json &list, const QString &body,
                                           Keys keys = Keys::withAlternatives);

    // `display` when it is not empty, else `name`.
    QString label() const;
    QString shortName() const { return PlanetNames::toShort(name); }
    // The first of 迟 留 伏 逆 速 in `status`; empty when there is none.
    QString motionWord() const;
};

// The backend's three-level place list: provinces, their cities, the cities' areas.
class CityTree
{
public:
    struct Place
    {
        QString name;
        std::optional<double> lon;
        std::optional<double> lat;
        std::optional<double> tz;

        // The place as the place sheet shows an area: a missing longitude, latitude or time
        // zone is the city's.
        Place withCityValues(const Place &city) const;
        // The place lookups take 8 hours for a missing time zone.
        double tzOr8() const { return tz.value_or(8.0); }
        bool hasCoordinates() const { return lon && lat; }
    };

    struct City : Place
    {
        QList<Place> areas;
    };

    struct Province
    {
        QString name;
        QList<City> cities;
    };

    // Items that are not maps are skipped; a missing list is empty.
    static QList<Province> read(const Json &tree);
};

// A name → text table that keeps the backend's order of names.
class NameTexts
{
public:
    void insert(const QString &name, const QString &text);
    const QStringList &names() const { return m_names; }
    bool contains(const QString &name) const { return m_texts.contains(name); }
    // The text of a name; none when the table lacks it.
    std::optional<QString> value(const QString &name) const;
    qsizetype size() const { return m_names.size(); }
    bool isEmpty() const { return m_names.isEmpty(); }

private:
    QStringList m_names;
    QHash<QString, QString> m_texts;
};

// The backend's shensha meaning tables. Each of the three is taken only when the backend sent
// it as a map; otherwise it is none and the caller uses its built-in table for that one alone.
struct ShenshaMeanings
{
    std::optional<NameTexts> defaultMeanings; // "default"
    std::optional<NameTexts> danyan;          // "danyan"
    std::optional<NameTexts> categories;      // "categories"

    static ShenshaMeanings read(const Json &document);

    const NameTexts &defaultMeaningsOr(const NameTexts &builtIn) const;
    const NameTexts &danyanOr(const NameTexts &builtIn) const;
    const NameTexts &categoriesOr(const NameTexts &builtIn) const;
};
