#pragma once

// Reads the backend's chart documents by key: lenient for views that show what they find, strict for panels that must not be built from a malformed map.

#include "utils/json.h"

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string_view>

// A chart result or a reference document holds, under a key its reader takes, a value of
// another JSON type than that reader reads (a list where a map belongs, a text for a number).
class MalformedChart : public std::runtime_error
{
public:
    explicit MalformedChart(const QString &message);
};

// Every accessor takes the map to read as a plain value: a map that is missing, null or not a
// map at all reads as empty, so blocks can be chained without checks in between.
//
// Alternative keys are given in the order they are tried. The first key whose value is present
// and not null is the one read; a mistyped value there does not fall through to the next key,
// because the backend sends the alternative only in place of a missing snake_case key.
namespace ChartReader {

using Keys = std::initializer_list<std::string_view>;

// The Chinese alternative keys of the natal chart result, for the views that accept them.
namespace Alt {
inline constexpr std::string_view liming = "立命安身";
inline constexpr std::string_view planets = "十一曜";
inline constexpr std::string_view shensha = "神煞";
inline constexpr std::string_view enNanYong = "恩难仇用";
inline constexpr std::string_view xiuTable = "二十八宿";
} // namespace Alt

// The value under the first key that is present and not null; a null value when there is none.
const Json &member(const Json &map, std::string_view key);
const Json &member(const Json &map, Keys keys);
bool has(const Json &map, std::string_view key);
bool has(const Json &map, Keys keys);

// ---- Lenient accessors: missing, null and mistyped values read as empty. ----

// The value itself when it is a map (a list), else an empty map (list).
const Json &asMap(const Json &value);
const Json &asList(const Json &value);
// A text unchanged, a number in its text form (integers in decimal, reals with ".0" when
// whole); anything else is empty.
QString asText(const Json &value);
// An integer or a real, or a text that parses as a number, when finite; `fallback` otherwise
// ("nan", "inf" and "1e999" are no reading).
double asNumber(const Json &value, double fallback = 0);
// Like asNumber, but none where asNumber would give its fallback.
std::optional<double> asOptionalNumber(const Json &value);
// An integer, the whole part of a real, or a text holding an integer; `fallback` otherwise.
qint64 asInteger(const Json &value, qint64 fallback = 0);
// Only JSON true counts; 1, "true" and the rest do not.
bool isTrue(const Json &value);
// The text form of each item of a list, an item that is no text or number giving an empty
// text so that positions are kept; empty for anything but a list.
QStringList asTexts(const Json &value);
// As asTexts, and a single non-empty text also counts as a list of that one word.
QStringList asTextsOrWord(const Json &value);

const Json &map(const Json &map, std::string_view key);
const Json &map(const Json &map, Keys keys);
const Json &list(const Json &map, std::string_view key);
const Json &list(const Json &map, Keys keys);
QString text(const Json &map, std::string_view key);
QString text(const Json &map, Keys keys);
double number(const Json &map, std::string_view key, double fallback = 0);
double number(const Json &map, Keys keys, double fallback = 0);
std::optional<double> optionalNumber(const Json &map, std::string_view key);
std::optional<double> optionalNumber(const Json &map, Keys keys);
qint64 integer(const Json &map, std::string_view key, qint64 fallback = 0);
qint64 integer(const Json &map, Keys keys, qint64 fallback = 0);
bool isTrue(const Json &map, std::string_view key);
QStringList texts(const Json &map, std::string_view key);
QStringList texts(const Json &map, Keys keys);
QStringList textsOrWord(const Json &map, std::string_view key);
QStringList textsOrWord(const Json &map, Keys keys);

// ---- Strict accessors: missing or null gives the default, another JSON type throws. ----

// Throws MalformedChart naming `what` unless the value is a map (a list). Null is no map.
const Json &expectMap(const Json &value, const QString &what);
const Json &expectList(const Json &value, const QString &what);

const Json &strictMap(const Json &map, std::string_view key);
const Json &strictMap(const Json &map, Keys keys);
const Json &strictList(const Json &map, std::string_view key);
const Json &strictList(const Json &map, Keys keys);
// Only a JSON text.
QString strictText(const Json &map, std::string_view key);
QString strictText(const Json &map, Keys keys);
// A JSON integer or real; a text is another type.
double strictNumber(const Json &map, std::string_view key, double fallback = 0);
double strictNumber(const Json &map, Keys keys, double fallback = 0);
// A JSON integer; a real is another type.
qint64 strictInteger(const Json &map, std::string_view key, qint64 fallback = 0);
qint64 strictInteger(const Json &map, Keys keys, qint64 fallback = 0);

// Parses a backend answer; throws MalformedChart when the text is not JSON.
Json parse(const QString &text);

} // namespace ChartReader
