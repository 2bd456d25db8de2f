/*
 * Turns ChartOptions into one JSON object and back, and keeps the object's text in the
 * preferences. On the way out, build collects the options and encode makes the text; on the way
 * in, decodeObject parses the text and apply checks each value's type before it writes the option.
 * The small readers above apply treat a null value like an absent key and throw BadValue on a
 * wrong type. Stored writes pass through two process-wide counters, which keep an earlier copy
 * from replacing a later one.
 */
#include "workspace/app_settings.h"

#include "platform/preferences.h"
#include "utils/platform.h"

#include <limits>

namespace AppSettings {

namespace {

std::string std8(const QString &text)
{
    return JsonText::toStd(text);
}

QString qtext(const Json &value)
{
    return JsonText::toQString(value.get<std::string>());
}

// Opaque orange, 0xFFFFA500, is written as 4294944000. Without the cast to an unsigned type the
// number's sign would depend on how the colour is held.
Json colourObject(const OrderedColours &colours)
{
    Json object = Json::object();
    for (const QString &key : colours.orderedKeys())
        object[std8(key)] = quint32(colours.value(key).rgba());
    return object;
}

// Keeps the order of orderedNames. The names in leftOut are missing from the result only; the set
// itself is not touched.
Json nameList(const OrderedNameSet &names, const QSet<QString> &leftOut)
{
    Json list = Json::array();
    for (const QString &name : names.orderedNames()) {
        if (!leftOut.contains(name))
            list.push_back(std8(name));
    }
    return list;
}

// The value under the key, or null when the key is absent.
const Json &valueOf(const Json &settings, const char *key)
{
    // Static, because the function returns a reference: a local null would be gone when the caller
    // reads it. In the other case the reference points into settings, which must outlive its use.
    static const Json none;
    const auto found = settings.find(key);
    return found == settings.end() ? none : *found;
}

// The field is assigned only after the type check, so a throw leaves its old text in place. An
// empty string counts as a value and replaces the text.
void readText(const Json &settings, const char *key, QString &field)
{
    const Json &value = valueOf(settings, key);
    if (value.is_null())
        return;
    if (!value.is_string())
        throw BadValue(key);
    field = qtext(value);
}

// A colour object with at least one entry replaces the field; an empty one keeps it.
std::optional<OrderedColours> readColours(const Json &settings, const char *key)
{
    const Json &value = valueOf(settings, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object())
        throw BadValue(key);
    if (value.empty())
        return std::nullopt;
    // Collected in a local object, so one bad entry throws before any colour of this key reaches
    // the options.
    OrderedColours colours;
    for (auto entry = value.begin(); entry != value.end(); ++entry) {
        if (!entry->is_number_integer())
            throw BadValue(key);
        // The low 32 bits are alpha, red, green and blue, whatever the sign of the integer.
        const auto argb = quint32(entry->get<qint64>() & 0xFFFFFFFF);
        // fromRgba keeps the alpha bits, where the plain QColor constructor from a QRgb would make
        // the colour opaque. Both 4294944000 and -23296 arrive here as 0xFFFFA500.
        colours.set(JsonText::toQString(entry.key()), QColor::fromRgba(argb));
    }
    return colours;
}

// Reads an array of [name, value] pairs, the form build writes. Null, absent and empty all give no
// result, so apply then keeps the present assignment.
std::optional<OrderedNames> readAssignment(const Json &settings, const char *key)
{
    const Json &value = valueOf(settings, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_array())
        throw BadValue(key);
    if (value.empty())
        return std::nullopt;
    OrderedNames assignment;
    for (const Json &pair : value) {
        // The size test has to stand before the two index accesses, which are undefined on a
        // constant array that is too short. Elements after the second are ignored.
        if (!pair.is_array() || pair.size() < 2 || !pair[0].is_string() || !pair[1].is_string())
            throw BadValue(key);
        assignment.set(qtext(pair[0]), qtext(pair[1]));
    }
    return assignment;
}

// A list with one name yields just that name, while [] yields all of allNames. Names that are read
// are not compared with allNames, so unknown ones stay in the set.
OrderedNameSet readNames(const Json &settings, const char *key, const QStringList &allNames)
{
    const Json &value = valueOf(settings, key);
    if (value.is_null() || (value.is_array() && value.empty()))
        return OrderedNameSet(allNames);
    if (!value.is_array())
        throw BadValue(key);
    OrderedNameSet names;
    for (const Json &name : value) {
        if (!name.is_string())
            throw BadValue(key);
        names.add(qtext(name));
    }
    return names;
}

} // namespace

BadValue::BadValue(const std::string &key)
    : std::runtime_error("配置项 " + key + " 的值类型不对")
{
}

// The colour maps, the assignment and both name sets are reached through pointers that are
// dereferenced without a test, so they must all be set.
Json build(const ChartOptions &o, const QSet<QString> &leftOut)
{
    Json settings = Json::object();
    settings["xiuMethod"] = std8(o.xiuMethod);
    settings["chartType"] = std8(o.chartType);
    settings["nodeArrangement"] = std8(o.nodeArrangement);
    settings["nodeCalculation"] = std8(o.nodeCalculation);
    settings["apogeeCalculation"] = std8(o.apogeeCalculation);
    settings["ziqiCalculation"] = std8(o.ziqiCalculation);
    settings["jieqiMethod"] = std8(o.jieqiMethod);
    settings["childLimit"] = o.childLimit;
    settings["mingGongMethod"] = std8(o.mingGongMethod);
    settings["shenGongMethod"] = std8(o.shenGongMethod);
    settings["dayNightMethod"] = std8(o.dayNightMethod);
    settings["useTrueSolarTime"] = o.useTrueSolarTime;
    settings["huayaoBadge"] = std8(o.huayaoBadge);
    settings["degreeBadge"] = std8(o.degreeBadge);
    settings["chartOrientation"] = std8(o.chartOrientation);
    settings["angleDistanceLines"] = std8(o.angleDistanceLines);
    settings["shenshaMeaningSource"] = std8(o.shenshaMeaningSource);
    settings["dingxingTolerance"] = o.dingxingTolerance;
    settings["tongluoTolerance"] = o.tongluoTolerance;
    settings["dstAdjust"] = std8(o.dstAdjust);
    settings["distinguishZiHour"] = std8(o.distinguishZiHour);
    settings["starColors"] = colourObject(*o.starColors);
    settings["motionColors"] = colourObject(*o.motionColors);
    settings["shenshaCategoryColors"] = colourObject(*o.shenshaCategoryColors);
    // An array of pairs carries the order of orderedKeys by itself, without relying on how a JSON
    // object orders its keys.
    Json assignment = Json::array();
    for (const QString &name : o.shenshaCategoryAssignment->orderedKeys())
        assignment.push_back(Json::array({std8(name), std8(o.shenshaCategoryAssignment->value(name))}));
    settings["shenshaCategoryAssignment"] = std::move(assignment);
    settings["enabledNatalShensha"] = nameList(*o.enabledNatalShensha, leftOut);
    settings["enabledLiunianShensha"] = nameList(*o.enabledLiunianShensha, leftOut);
    return settings;
}

// Options change as the keys are read, so a caller that wants all or nothing has to pass a copy.
// Maps and sets are replaced by new shared objects, never edited, so other holders of the old
// pointers keep seeing the old content.
void apply(ChartOptions &o, const Json &settings, const QStringList &allNames)
{
    // A lookup by key in an array or a number finds nothing. Without this test such input would
    // pass as an object with no keys and reset both name lists to allNames.
    if (!settings.is_object())
        throw std::runtime_error("配置不是 JSON 对象");
    readText(settings, "xiuMethod", o.xiuMethod);
    readText(settings, "chartType", o.chartType);
    readText(settings, "nodeArrangement", o.nodeArrangement);
    readText(settings, "nodeCalculation", o.nodeCalculation);
    readText(settings, "apogeeCalculation", o.apogeeCalculation);
    readText(settings, "ziqiCalculation", o.ziqiCalculation);
    readText(settings, "jieqiMethod", o.jieqiMethod);
    if (const Json &limit = valueOf(settings, "childLimit"); !limit.is_null()) {
        // A number written with a fraction or an exponent is no integer, even when whole.
        if (!limit.is_number_integer())
            throw BadValue("childLimit");
        // The two signs are tested apart because a huge unsigned number read as qint64 would turn
        // negative: 18446744073709551615 would become -1 and pass. With the split, 2147483647 is
        // accepted and 2147483648 throws.
        const bool fits = limit.is_number_unsigned()
                              ? limit.get<quint64>() <= quint64(std::numeric_limits<int>::max())
                              : limit.get<qint64>() >= std::numeric_limits<int>::min()
                                    && limit.get<qint64>() <= std::numeric_limits<int>::max();
        if (!fits)
            throw BadValue("childLimit");
        const qint64 value = limit.get<qint64>();
        o.childLimit = int(value);
    }
    readText(settings, "mingGongMethod", o.mingGongMethod);
    readText(settings, "shenGongMethod", o.shenGongMethod);
    readText(settings, "dayNightMethod", o.dayNightMethod);
    // Only true and false are accepted; 1 or "true" throws.
    if (const Json &solar = valueOf(settings, "useTrueSolarTime"); !solar.is_null()) {
        if (!solar.is_boolean())
            throw BadValue("useTrueSolarTime");
        o.useTrueSolarTime = solar.get<bool>();
    }
    readText(settings, "huayaoBadge", o.huayaoBadge);
    readText(settings, "degreeBadge", o.degreeBadge);
    readText(settings, "chartOrientation", o.chartOrientation);
    readText(settings, "angleDistanceLines", o.angleDistanceLines);
    readText(settings, "shenshaMeaningSource", o.shenshaMeaningSource);
    // Unlike childLimit, these two take any JSON number, so both 3 and 3.5 are valid.
    for (const auto &[key, field] : {std::pair{"dingxingTolerance", &o.dingxingTolerance},
                                     std::pair{"tongluoTolerance", &o.tongluoTolerance}}) {
        const Json &value = valueOf(settings, key);
        if (value.is_null())
            continue;
        if (!value.is_number())
            throw BadValue(key);
        *field = value.get<double>();
    }
    readText(settings, "dstAdjust", o.dstAdjust);
    readText(settings, "distinguishZiHour", o.distinguishZiHour);
    // A non-empty object replaces the whole map and is not merged into it: a star missing from the
    // JSON has no entry afterwards.
    if (std::optional<OrderedColours> colours = readColours(settings, "starColors"))
        o.starColors = std::make_shared<const OrderedColours>(std::move(*colours));
    if (std::optional<OrderedColours> colours = readColours(settings, "motionColors"))
        o.motionColors = std::make_shared<const OrderedColours>(std::move(*colours));
    if (std::optional<OrderedColours> colours = readColours(settings, "shenshaCategoryColors")) {
        // Repeated names are always drawn in some colour.
        if (!colours->contains(QStringLiteral("重复")))
            colours->set(QStringLiteral("重复"), QColor::fromRgba(0xFFFFA500));
        o.shenshaCategoryColors = std::make_shared<const OrderedColours>(std::move(*colours));
    }
    if (std::optional<OrderedNames> assignment = readAssignment(settings, "shenshaCategoryAssignment"))
        o.shenshaCategoryAssignment = std::make_shared<const OrderedNames>(std::move(*assignment));
    // The two name sets are assigned on every call that gets this far. An absent key therefore
    // resets the set to allNames, where the other keys would leave the option alone.
    o.enabledNatalShensha = std::make_shared<const OrderedNameSet>(
        readNames(settings, "enabledNatalShensha", allNames));
    o.enabledLiunianShensha = std::make_shared<const OrderedNameSet>(
        readNames(settings, "enabledLiunianShensha", allNames));
}

QString encode(const Json &settings)
{
    return QString::fromUtf8(JsonText::encode(settings));
}

Json decodeObject(const QString &text)
{
    Json settings;
    try {
        // A JSON library error is replaced by a std::runtime_error with a readable message, the
        // same type the object test below throws. Text such as [1] is valid JSON and fails only at
        // that test.
        settings = JsonText::decode(text);
    } catch (const Json::exception &) {
        throw std::runtime_error("配置不是有效的 JSON");
    }
    if (!settings.is_object())
        throw std::runtime_error("配置不是 JSON 对象");
    return settings;
}

std::optional<QString> readStored()
{
    return Platform::plugin<Preferences>().getString(preferencesKey);
}

namespace {

// The process's settings copies in the order they were taken, and the newest one stored.
quint64 copiesTaken = 0;
// Stays 0 until the first store, and numbers start at 1, so the first copy passes. The counters
// are plain integers without a lock, which means the functions that use them must be called on one
// thread.
quint64 newestStored = 0;

} // namespace

// The text gets its number at the moment of the call, so it counts as newer than every copy taken
// before and is not skipped.
bool writeStored(const QString &text)
{
    return writeStoredUnlessOutdated({text, ++copiesTaken});
}

Copy takeCopy(const Json &settings)
{
    return {encode(settings), ++copiesTaken};
}

bool writeStoredUnlessOutdated(const Copy &copy)
{
    // If copies 1 and 2 are taken and 2 is stored first, 1 is skipped because 1 < 2. That returns
    // true, since nothing failed. An equal number passes, so the same copy can be stored again.
    if (copy.takenAt < newestStored)
        return true;
    // Set before the write, so the number moves on even when setString returns false.
    newestStored = copy.takenAt;
    return Platform::plugin<Preferences>().setString(preferencesKey, copy.text);
}

} // namespace AppSettings
