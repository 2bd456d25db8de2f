/*
 * Reduces variant spellings to one form by exact comparison, so "Male" with a capital counts as
 * other.
 */
#include "chart/chart_words.h"

#include "chart/chart_result.h"

namespace ChartWords {

Gender gender(const QString &text)
{
    if (text == QLatin1String("male") || text == u"男")
        return Gender::male;
    if (text == QLatin1String("female") || text == u"女")
        return Gender::female;
    return Gender::other;
}

QString exactPlanetKey(const QString &name)
{
    // The short form serves only to recognise the Sun and the Moon: 水星 shortens to 水, fails the
    // test and is returned as 水星.
    const QString body = PlanetNames::toShort(name);
    return body == u"日" || body == u"月" ? body : name;
}

} // namespace ChartWords
