#pragma once

// The chart and display settings as one JSON object: the same text is kept in the preferences and in the user's cloud copy.

#include "workspace/chart_options.h"
#include "utils/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace AppSettings {

// The preferences key of the stored text.
inline const QString preferencesKey = QStringLiteral("app_settings");

// A settings value of the wrong kind; the message names the key.
class BadValue : public std::runtime_error
{
public:
    explicit BadValue(const std::string &key);
};

// The 27 keys in their fixed order, each the option of that name. Colours are their unsigned
// ARGB integers; the name lists leave out `leftOut` (the transformed-star names of the last
// chart, which are no shensha of their own).
Json build(const ChartOptions &options, const QSet<QString> &leftOut);

// Writes the object's values into the options key by key in the fixed order. Absent or null
// values keep the option; an empty or missing name list means every name of `allNames`.
// Throws BadValue at the first value of the wrong kind: the keys before it stay applied, that
// key and those after it are not.
void apply(ChartOptions &options, const Json &settings, const QStringList &allNames);

// The compact JSON text that is stored and uploaded.
QString encode(const Json &settings);

// Parses stored or downloaded text; throws when it is not JSON or not an object.
Json decodeObject(const QString &text);

// The stored text; none when nothing was saved yet or the store is unreachable.
std::optional<QString> readStored();
// Returns false when the store could not keep the text.
bool writeStored(const QString &text);

// A copy of the settings text kept to be stored later; copies taken later are newer.
struct Copy
{
    QString text;
    quint64 takenAt = 0;
};
Copy takeCopy(const Json &settings);
// Stores the copy unless a newer one was stored since it was taken, which it would undo.
// Returns false when the store could not keep the text.
bool writeStoredUnlessOutdated(const Copy &copy);

} // namespace AppSettings
