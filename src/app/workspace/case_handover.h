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

// A case's "tz_id" that is neither a text nor missing: the case cannot be opened.
class BadCase : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The case time text: "1990-05-03 08:05:00"; a case is found by its name and this text.
QString caseTimeText(int year, int month, int day, int hour, int minute);

// A number, or a text spelling one; `fallback` for anything else, missing included.
double _parseDouble(const Json &value, double fallback);

// A new case of the form's birth data under `name` (already trimmed), keys in stored order.
ArchiveRecord newRecord(const InputScreenState &state, const QString &name);
// `found` with the basic fields (name, sex, time, city, coordinates, offset) taken from the
// new record `fresh`; everything else (the notes, the zone id) keeps its stored value.
ArchiveRecord overwrittenRecord(ArchiveRecord found, const ArchiveRecord &fresh);

// The form as an opened case fills it.
struct OpenedCase
{
    QString name;
    QString gender;
    // The birth date-time; none when the case's time has fewer than five pieces, and the form
    // keeps its own.
    std::optional<std::array<int, 5>> dateTime;
    double lon = 120;
    double lat = 40;
    double tz = 8;
    std::optional<QString> tzId;
    QString city;
    bool coordFallback = false;
    QString notes;
};

// Throws BadCase when "tz_id" is present and not a text (null counts as missing).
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
