/*
 * Decodes the backend's chart JSON into typed values and settles the different spellings of planet
 * names. Planet entries, the place tree and the meaning tables are read through ChartReader, and
 * list items that are not objects are skipped. Planet lookups compare names through the one table
 * of bodies, so a search works whichever listed spelling either side uses. Missing coordinates and
 * missing tables stay empty optionals, which lets a later step fill them from a city or a built-in
 * table.
 */
#include "chart/chart_result.h"

#include "utils/whole_number.h"

#include <array>
#include <utility>

namespace PlanetNames {
namespace {

// Unused full-name slots are null, so a loop over them must test the pointer before building a
// string.
struct Body
{
    const char16_t *shortName;
    std::array<const char16_t *, 3> fullNames; // the first is the one toFull gives
};

// The Sun and the Moon carry every spelling the backend may use.
constexpr std::array<Body, 11> bodies{{
    {u"日", {u"太阳", nullptr, nullptr}},
    {u"月", {u"太阴", u"月亮", nullptr}},
    {u"水", {u"水星", nullptr, nullptr}},
    {u"金", {u"金星", nullptr, nullptr}},
    {u"火", {u"火星", nullptr, nullptr}},
    {u"木", {u"木星", nullptr, nullptr}},
    {u"土", {u"土星", nullptr, nullptr}},
    {u"计", {u"计都", nullptr, nullptr}},
    {u"罗", {u"罗睺", nullptr, nullptr}},
    {u"孛", {u"月孛", nullptr, nullptr}},
    {u"炁", {u"紫炁", nullptr, nullptr}},
}};

QString qs(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList &shortNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Body &body : bodies)
            list.append(qs(body.shortName));
        return list;
    }();
    return names;
}

// A name that is already short matches no full name and falls through unchanged, so applying this
// twice gives the same result as once. For example, 月亮 matches the second slot of the Moon's row
// and gives 月, and 月 gives 月 again.
QString toShort(const QString &name)
{
    for (const Body &body : bodies) {
        for (const char16_t *full : body.fullNames) {
            if (full && name == qs(full))
                return qs(body.shortName);
        }
    }
    return name;
}

// Matches short names only, so 月亮 comes back as it is and not as 太阴. Passing a name through
// toShort first gives one full spelling for each body.
QString toFull(const QString &name)
{
    for (const Body &body : bodies) {
        if (name == qs(body.shortName))
            return qs(body.fullNames[0]);
    }
    return name;
}

// Both sides are reduced to the short form before comparing: 太阴 and 月亮 both become 月 and so match.
bool sameBody(const QString &a, const QString &b)
{
    return toShort(a) == toShort(b);
}

} // namespace PlanetNames

// Both callers in this file check that the entry is an object before calling.
PlanetEntry PlanetEntry::read(const Json &entry, Keys keys)
{
    using namespace ChartReader;
    const bool alternatives = keys == Keys::withAlternatives;
    PlanetEntry planet;
    planet.name = text(entry, "name");
    planet.display = text(entry, "display");
    planet.lon = alternatives ? number(entry, {"lon", "longitude"}) : number(entry, "lon");
    planet.lat = number(entry, "lat");
    planet.gong = text(entry, "gong");
    planet.gongDu = alternatives ? number(entry, {"gong_du", "gong_degree"}) : number(entry, "gong_du");
    planet.xiu = text(entry, "xiu");
    planet.xiuDu = number(entry, "xiu_du");
    planet.status = textsOrWord(entry, "status");
    return planet;
}

QList<PlanetEntry> PlanetEntry::readList(const Json &list, Keys keys)
{
    QList<PlanetEntry> planets;
    for (const Json &item : ChartReader::asList(list)) {
        if (item.is_object())
            planets.append(read(item, keys));
    }
    return planets;
}

// Only the name is read while searching; the other fields are decoded once an item matches.
std::optional<PlanetEntry> PlanetEntry::find(const Json &list, const QString &body, Keys keys)
{
    for (const Json &item : ChartReader::asList(list)) {
        if (item.is_object() && PlanetNames::sameBody(ChartReader::text(item, "name"), body))
            return read(item, keys);
    }
    return std::nullopt;
}

QString PlanetEntry::label() const
{
    return display.isEmpty() ? name : display;
}

QString PlanetEntry::motionWord() const
{
    static const QStringList motionWords{QStringLiteral("迟"), QStringLiteral("留"), QStringLiteral("伏"),
                                         QStringLiteral("逆"), QStringLiteral("速")};
    // The order of the words in status decides, not the order of the list above: a status of 速, 逆
    // gives 速.
    for (const QString &word : status) {
        if (motionWords.contains(word))
            return word;
    }
    return {};
}

// Each of the three values is filled on its own and the place's name is kept. A value the city
// lacks too stays empty.
CityTree::Place CityTree::Place::withCityValues(const Place &city) const
{
    Place place = *this;
    if (!place.lon)
        place.lon = city.lon;
    if (!place.lat)
        place.lat = city.lat;
    if (!place.tz)
        place.tz = city.tz;
    return place;
}

namespace {

// Fills a city or an area alike, since City derives from Place. Missing coordinates stay empty
// instead of becoming 0, which is how withCityValues and hasCoordinates tell a gap from a real
// zero.
void readPlace(const Json &item, CityTree::Place &place)
{
    place.name = ChartReader::text(item, "name");
    place.lon = ChartReader::optionalNumber(item, "lon");
    place.lat = ChartReader::optionalNumber(item, "lat");
    // An offset that cannot be shown as a whole number ("inf", 1e300) counts as missing.
    place.tz = WholeNumber::inRange<qint64>(ChartReader::optionalNumber(item, "tz"));
}

NameTexts readTable(const Json &table)
{
    NameTexts texts;
    for (const auto &[name, value] : table.items())
        texts.insert(JsonText::toQString(name), ChartReader::asText(value));
    return texts;
}

// An empty map gives an empty table, not none. With "danyan": {} the optional is set, so danyanOr
// returns that empty table and the built-in one is not used.
std::optional<NameTexts> tableUnder(const Json &document, std::string_view key)
{
    const Json &table = ChartReader::member(document, key);
    if (!table.is_object())
        return std::nullopt;
    return readTable(table);
}

} // namespace

QList<CityTree::Province> CityTree::read(const Json &tree)
{
    QList<Province> provinces;
    for (const Json &provinceItem : ChartReader::asList(tree)) {
        if (!provinceItem.is_object())
            continue;
        Province province;
        province.name = ChartReader::text(provinceItem, "name");
        for (const Json &cityItem : ChartReader::list(provinceItem, "cities")) {
            if (!cityItem.is_object())
                continue;
            City city;
            readPlace(cityItem, city);
            for (const Json &areaItem : ChartReader::list(cityItem, "areas")) {
                if (!areaItem.is_object())
                    continue;
                Place area;
                readPlace(areaItem, area);
                city.areas.append(area);
            }
            // The city is moved into the province only after its areas are filled, because the
            // list then holds its own object and later changes to the local one would not reach
            // it.
            province.cities.append(std::move(city));
        }
        provinces.append(std::move(province));
    }
    return provinces;
}

// Keeps m_names and m_texts holding the same names. A repeated name keeps its first position and
// takes the new text: inserting A=1, B=2, A=3 leaves the names A, B with A giving 3. The check has
// to come before the hash insert, or every name would look known and none would be listed.
void NameTexts::insert(const QString &name, const QString &text)
{
    if (!m_texts.contains(name))
        m_names.append(name);
    m_texts.insert(name, text);
}

// A name stored with an empty text gives that empty text; none means the name itself is not in the
// table.
std::optional<QString> NameTexts::value(const QString &name) const
{
    const auto found = m_texts.constFind(name);
    if (found == m_texts.constEnd())
        return std::nullopt;
    return *found;
}

ShenshaMeanings ShenshaMeanings::read(const Json &document)
{
    ShenshaMeanings meanings;
    meanings.defaultMeanings = tableUnder(document, "default");
    meanings.danyan = tableUnder(document, "danyan");
    meanings.categories = tableUnder(document, "categories");
    return meanings;
}

// Returns a reference either into this object or to the argument, so both must outlive its use,
// and a temporary must not be passed if the result is kept. The same holds for the two methods
// below.
const NameTexts &ShenshaMeanings::defaultMeaningsOr(const NameTexts &builtIn) const
{
    return defaultMeanings ? *defaultMeanings : builtIn;
}

const NameTexts &ShenshaMeanings::danyanOr(const NameTexts &builtIn) const
{
    return danyan ? *danyan : builtIn;
}

const NameTexts &ShenshaMeanings::categoriesOr(const NameTexts &builtIn) const
{
    return categories ? *categories : builtIn;
}
