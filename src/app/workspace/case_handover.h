#pragma once

// The pure rules between the birth-data form and a case: the fields a saved case gets, how an opened case fills the form, and the two place lookups over the place tree.

#include "cases/archive_service.h"
#include "utils/json.h"

#include <QString>

#include <array>
#include <optional>
#include <stdexcept>

struct InputScreenState;

namespace CaseHandover {

// A case that cannot be opened: a "tz_id" that is neither a text nor missing, or a birth time
// that reads as no date-time.
class BadCase : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The case time text: "1990-05-03 08:05:00"; a case is found by its name and this text.
QString caseTimeText(int year, int month, int day, int hour, int minute);

// A number, or a text spelling one; `fallback` for anything else, missing included.
double _parseDouble(const Json &value, double fallback);

// The solar date and clock time of birth a chart states: its birth-data block's "solar_date"
// (year-month-day, anything after the date aside) and "solar_time" (hour:minute). None without a
// chart or when either names no date or clock time.
std::optional<std::array<int, 5>> solarBirthOf(const Json *chart);

// A new case of the form's birth data under `name` (already trimmed), keys in stored order,
// filed under `solarBirth`: the form's own date-time when it is solar, the converted one when
// it is lunar, so that a case stands for one birth whatever calendar it was entered in.
ArchiveRecord newRecord(const InputScreenState &state, const QString &name,
                        const std::array<int, 5> &solarBirth);
// `found` with the basic fields (name, sex, time, city, coordinates, offset) taken from the
// new record `fresh`; everything else (the notes, the zone id) keeps its stored value.
ArchiveRecord overwrittenRecord(ArchiveRecord found, const ArchiveRecord &fresh);

// The form as an opened case fills it.
struct OpenedCase
{
    QString name;
    QString gender;
    // The birth date-time; noon of 2000-01-01 when the case has no time at all.
    std::array<int, 5> dateTime{2000, 1, 1, 12, 0};
    double lon = 120;
    double lat = 40;
    double tz = 8;
    std::optional<QString> tzId;
    QString city;
    bool coordFallback = false;
    QString notes;
};

// Throws BadCase when "tz_id" is present and not a text (null counts as missing), or when the
// "time" present reads as no date-time: the form must not cast another birth under this name.
OpenedCase readCase(const CaseData &caseData);
// Writes the case into the form's fields (not the flow-year target, the date type or the
// notes: the caller sets those after the geocoder).
void applyTo(const OpenedCase &opened, InputScreenState &state);

// The geocoder's answer laid over the form: coordinates, offset, zone id, name; the fallback
// warning goes. False, and nothing changed, when the answer lacks coordinates.
bool applyGeocode(const Json &answer, InputScreenState &state);

// What the place still lacks after an opening: its coordinates (a name at the default place)
// or its name (real coordinates without a name).
enum class MissingPlacePart { none, coordinates, name };
MissingPlacePart missingPlacePart(const InputScreenState &state);

// Coordinates and offset of the first tree entry whose name contains, or is contained in,
// the form's place name: cities first, then areas, then provinces; nothing when none matches.
void _lookupCityCoords(InputScreenState &state, const Json &tree);
// The name of the tree entry nearest to the form's coordinates (sum of the longitude and
// latitude differences), or "未知位置" when the nearest lies farther than 0.15.
void _lookupCityNameByCoords(InputScreenState &state, const Json &tree);

} // namespace CaseHandover
