/*
 * Looks up values in JSON documents and converts them in two separate steps. The member()
 * functions find a value or give a shared null, then a lenient as... function or a strict ...Of
 * helper turns it into the wanted type, and the keyed accessors only join the two. Strict readers
 * also pass along the key's name, so that a type mismatch can be reported as MalformedChart.
 * Readers that return a reference point into the caller's document or at a static empty value, so
 * the document must outlive the result.
 */
#include "chart/chart_reader.h"

#include "utils/whole_number.h"

#include <cmath>

// The message is stored as UTF-8, so a Chinese key named in it survives and what() can be read
// back with QString::fromUtf8.
MalformedChart::MalformedChart(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

namespace ChartReader {
namespace {

const Json &nullValue()
{
    // A default-constructed Json is null. It is static so that member() can return a reference to
    // it when nothing is found.
    static const Json value;
    return value;
}

const Json &emptyMap()
{
    static const Json value = Json::object();
    return value;
}

const Json &emptyList()
{
    static const Json value = Json::array();
    return value;
}

QString keyText(std::string_view key)
{
    // The length is passed because a string_view need not end in a zero byte.
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// The key a strict reader names in its failure: the one whose value it read.
QString keyText(const Json &map, Keys keys)
{
    // Walks the keys by the same rule as member(): with the first key null and the second holding
    // a list, the second is named, since its value is the one that was read.
    for (const std::string_view key : keys) {
        if (has(map, key))
            return keyText(key);
    }
    // Reached when no key has a value. The strict readers then return their default and the name
    // goes unused; the size check keeps begin() of an empty list from being dereferenced.
    return keys.size() ? keyText(*keys.begin()) : QString();
}

QString kindOf(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::object:
        return QStringLiteral("a map");
    case Json::value_t::array:
        return QStringLiteral("a list");
    case Json::value_t::string:
        return QStringLiteral("a text");
    case Json::value_t::boolean:
        return QStringLiteral("a boolean");
    // The JSON library keeps signed and unsigned integers as separate kinds; both are reported
    // alike.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("an integer");
    case Json::value_t::number_float:
        return QStringLiteral("a real");
    default:
        return QStringLiteral("null");
    }
}

[[noreturn]] void mistyped(const QString &what, const Json &value, const QString &expected)
{
    // The three texts go into one arg() call, which replaces all places in a single pass, so a
    // "%2" inside a key is not taken for a placeholder.
    throw MalformedChart(QStringLiteral("\"%1\" holds %2 where %3 is read")
                             .arg(what, kindOf(value), expected));
}

// QString::toDouble takes "nan" and "inf" for numbers; no chart value is either, and the
// views that place or round a reading are not built for them.
std::optional<double> finiteOrNone(double value)
{
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    // The conversion uses the C locale whatever the user's settings: " 12.5 " gives 12.5, while
    // "1,5" and an empty text give none.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return finiteOrNone(value);
}

} // namespace

const Json &member(const Json &map, std::string_view key)
{
    if (!map.is_object())
        return nullValue();
    // find() is used because operator[] on a const map requires the key to exist. An absent key
    // and a stored null come out the same.
    const auto found = map.find(key);
    return found == map.end() ? nullValue() : *found;
}

const Json &member(const Json &map, Keys keys)
{
    // A null under an earlier key does not end the search: {"a": null, "b": 3} read with a, then
    // b, gives 3.
    for (const std::string_view key : keys) {
        const Json &value = member(map, key);
        if (!value.is_null())
            return value;
    }
    return nullValue();
}

bool has(const Json &map, std::string_view key)
{
    return !member(map, key).is_null();
}

bool has(const Json &map, Keys keys)
{
    return !member(map, keys).is_null();
}

const Json &asMap(const Json &value)
{
    // Returns the argument itself, not a copy, so a temporary must not be passed if the result is
    // kept.
    return value.is_object() ? value : emptyMap();
}

const Json &asList(const Json &value)
{
    return value.is_array() ? value : emptyList();
}

QString asText(const Json &value)
{
    // Booleans are left out on purpose of the type test: true reads as an empty text, not as
    // "true".
    if (value.is_string() || value.is_number())
        return JsonText::textOf(value);
    return {};
}

std::optional<double> asOptionalNumber(const Json &value)
{
    // Integers take this path too; beyond 2^53 the conversion to double may round them.
    if (value.is_number())
        return finiteOrNone(value.get<double>());
    if (value.is_string())
        return parseNumber(JsonText::textOf(value));
    return std::nullopt;
}

double asNumber(const Json &value, double fallback)
{
    return asOptionalNumber(value).value_or(fallback);
}

qint64 asInteger(const Json &value, qint64 fallback)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    // A real without a usable whole part in qint64 gives the fallback.
    if (value.is_number_float())
        return WholeNumber::truncated<qint64>(value.get<double>()).value_or(fallback);
    if (value.is_string()) {
        bool ok = false;
        // Unlike a real, a text must be a whole number: the real 12.5 gives 12, but the text
        // "12.5" gives the fallback.
        const qint64 parsed = JsonText::textOf(value).trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

bool isTrue(const Json &value)
{
    // The type is tested first because get<bool>() throws on a value that is not a boolean.
    return value.is_boolean() && value.get<bool>();
}

QStringList asTexts(const Json &value)
{
    QStringList result;
    if (!value.is_array())
        return result;
    result.reserve(qsizetype(value.size()));
    for (const Json &item : value)
        result.append(asText(item));
    return result;
}

QStringList asTextsOrWord(const Json &value)
{
    // An empty text gives an empty list rather than a list with one blank word. A lone number is
    // not wrapped either; it falls to asTexts, which takes only lists.
    if (value.is_string()) {
        const QString word = asText(value);
        return word.isEmpty() ? QStringList() : QStringList{word};
    }
    return asTexts(value);
}

// A miss yields an empty map, so calls can be nested: an inner block looked up in a missing outer
// one is simply empty again. Inside these bodies `map` is the parameter, not the function.
const Json &map(const Json &map, std::string_view key) { return asMap(member(map, key)); }
const Json &map(const Json &map, Keys keys) { return asMap(member(map, keys)); }
const Json &list(const Json &map, std::string_view key) { return asList(member(map, key)); }
const Json &list(const Json &map, Keys keys) { return asList(member(map, keys)); }
QString text(const Json &map, std::string_view key) { return asText(member(map, key)); }
QString text(const Json &map, Keys keys) { return asText(member(map, keys)); }

double number(const Json &map, std::string_view key, double fallback)
{
    // The fallback stands in both for a missing key and for a value that cannot be read as a
    // number.
    return asNumber(member(map, key), fallback);
}

double number(const Json &map, Keys keys, double fallback)
{
    return asNumber(member(map, keys), fallback);
}

std::optional<double> optionalNumber(const Json &map, std::string_view key)
{
    // Keeps a missing reading apart from a real 0, which number() with its default fallback cannot
    // do.
    return asOptionalNumber(member(map, key));
}

std::optional<double> optionalNumber(const Json &map, Keys keys)
{
    return asOptionalNumber(member(map, keys));
}

qint64 integer(const Json &map, std::string_view key, qint64 fallback)
{
    return asInteger(member(map, key), fallback);
}

qint64 integer(const Json &map, Keys keys, qint64 fallback)
{
    return asInteger(member(map, keys), fallback);
}

// The inner call picks the one-argument overload, so this does not call itself.
bool isTrue(const Json &map, std::string_view key) { return isTrue(member(map, key)); }
QStringList texts(const Json &map, std::string_view key) { return asTexts(member(map, key)); }
QStringList texts(const Json &map, Keys keys) { return asTexts(member(map, keys)); }
QStringList textsOrWord(const Json &map, std::string_view key) { return asTextsOrWord(member(map, key)); }
QStringList textsOrWord(const Json &map, Keys keys) { return asTextsOrWord(member(map, keys)); }

const Json &expectMap(const Json &value, const QString &what)
{
    // Null is refused here as well and reported as "null"; callers that accept a missing value
    // must test for it first, as strictMapOf does.
    if (!value.is_object())
        mistyped(what, value, QStringLiteral("a map"));
    return value;
}

const Json &expectList(const Json &value, const QString &what)
{
    if (!value.is_array())
        mistyped(what, value, QStringLiteral("a list"));
    return value;
}

namespace {

const Json &strictMapOf(const Json &value, const QString &what)
{
    // The null test has to come before expectMap, which would throw for a key that is merely
    // absent.
    return value.is_null() ? emptyMap() : expectMap(value, what);
}

const Json &strictListOf(const Json &value, const QString &what)
{
    return value.is_null() ? emptyList() : expectList(value, what);
}

QString strictTextOf(const Json &value, const QString &what)
{
    if (value.is_null())
        return {};
    // A number is refused here, whereas asText would turn it into text.
    if (!value.is_string())
        mistyped(what, value, QStringLiteral("a text"));
    return JsonText::textOf(value);
}

double strictNumberOf(const Json &value, const QString &what, double fallback)
{
    if (value.is_null())
        return fallback;
    // Integers pass too, so 3 reads as 3.0; the text "3" throws.
    if (!value.is_number())
        mistyped(what, value, QStringLiteral("a number"));
    return value.get<double>();
}

qint64 strictIntegerOf(const Json &value, const QString &what, qint64 fallback)
{
    if (value.is_null())
        return fallback;
    // Goes by the stored type, not the value: 2.0 is a real and throws although it is whole.
    if (!value.is_number_integer())
        mistyped(what, value, QStringLiteral("an integer"));
    return value.get<qint64>();
}

} // namespace

const Json &strictMap(const Json &map, std::string_view key)
{
    return strictMapOf(member(map, key), keyText(key));
}

const Json &strictMap(const Json &map, Keys keys)
{
    // member() and keyText() each search the keys, and both stop at the first value that is not
    // null, so the name in a failure always belongs to the value that was refused.
    return strictMapOf(member(map, keys), keyText(map, keys));
}

const Json &strictList(const Json &map, std::string_view key)
{
    return strictListOf(member(map, key), keyText(key));
}

const Json &strictList(const Json &map, Keys keys)
{
    return strictListOf(member(map, keys), keyText(map, keys));
}

QString strictText(const Json &map, std::string_view key)
{
    return strictTextOf(member(map, key), keyText(key));
}

QString strictText(const Json &map, Keys keys)
{
    return strictTextOf(member(map, keys), keyText(map, keys));
}

double strictNumber(const Json &map, std::string_view key, double fallback)
{
    // The fallback covers only a missing or null value; a mistyped one throws whatever fallback
    // was given.
    return strictNumberOf(member(map, key), keyText(key), fallback);
}

double strictNumber(const Json &map, Keys keys, double fallback)
{
    return strictNumberOf(member(map, keys), keyText(map, keys), fallback);
}

qint64 strictInteger(const Json &map, std::string_view key, qint64 fallback)
{
    return strictIntegerOf(member(map, key), keyText(key), fallback);
}

qint64 strictInteger(const Json &map, Keys keys, qint64 fallback)
{
    return strictIntegerOf(member(map, keys), keyText(map, keys), fallback);
}

Json parse(const QString &text)
{
    // Library exceptions are turned into MalformedChart, so a caller handles unreadable text and
    // mistyped values with one catch. Exceptions of other types pass through unchanged.
    try {
        return JsonText::decode(text);
    } catch (const Json::exception &error) {
        // A syntax error, or a number too large for any JSON number type (out_of_range).
        throw MalformedChart(QStringLiteral("the answer is not JSON: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace ChartReader
