#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

// JSON as the backend and the case file speak it: key order and integer-versus-real are kept.
using Json = nlohmann::ordered_json;

namespace JsonText {

// The text form of a value as views show it: a text unchanged, an integer in decimal, a real
// as the shortest decimal that reads back with ".0" when whole, "true"/"false", "" for null.
// Lists and maps give their compact JSON.
QString textOf(const Json &value);

// The shortest decimal text of a real that reads back as the same number, never with an
// exponent, and with ".0" when it is whole (120.0, 116.4, -0.5).
QString realText(double value);

// A number as a stored value: an integer when whole (8.0 gives 8), the real itself otherwise
// (5.5 stays 5.5), so a half-hour offset keeps its fraction and a whole one reads as before.
Json integerWhenWhole(double value);

// A request body: compact JSON in UTF-8, non-ASCII characters left as they are.
QByteArray encode(const Json &value);

// Parses JSON text; throws Json::parse_error when it is not JSON.
Json decode(const QString &text);

QString toQString(const std::string &text);
std::string toStd(const QString &text);

} // namespace JsonText
