#pragma once

// How the birth-data form reads the longitude, latitude and offset the user types.

#include <QString>

#include <optional>

namespace CoordinateInput {

enum class Kind { longitude, latitude, offset };

// The number the text spells, with full-width digits, point and signs (as a Chinese input method
// types them) read as their ASCII forms; none when it spells no number or one outside the kind's
// range (longitude ±180, latitude ±90, offset ±14).
std::optional<double> read(const QString &text, Kind kind);

// What the field takes, said to the user when it holds something else.
QString expectation(Kind kind);

} // namespace CoordinateInput
