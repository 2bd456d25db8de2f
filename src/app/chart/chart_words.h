#pragma once

// The words of a chart result that backends spell in more than one way, read once for every view.

#include <QString>

// Which spelling the backend uses for basic.gender and for the Sun and the Moon is not settled;
// every view reads them here, so that a chart is not 坤造 in one view and 乾造 in the next, and
// no view loses the Sun or the Moon for a spelling another view knows.
namespace ChartWords {

enum class Gender { male, female, other };

// "male" or 男, "female" or 女; any other text (an empty one too) is other.
Gender gender(const QString &text);

// The key under which a view that matches exact planet names (水星, not 水) finds a body:
// every spelling of the Sun (日, 太阳) gives 日 and every spelling of the Moon (月, 太阴, 月亮)
// gives 月; any other name unchanged.
QString exactPlanetKey(const QString &name);

} // namespace ChartWords
