#pragma once

// What the chart says about one tapped planet, gathered into rows, and the dialog that shows them.

#include "utils/json.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

struct PlanetInfo
{
    QString title;
    bool liunian = false;
    QStringList status;
    // Label and text of every row after 状态: 行度, 化曜, 同经, 同络, 余奴 (木 水 火 土 only),
    // 三方对宫 and 躔X度.
    QList<QPair<QString, QString>> rows;
};

namespace PlanetInfoRules {

// The full name of a one-character body (日 → 太阳), or the name itself.
QString fullName(const QString &shortName);
// The body's element (计 → 土), or empty.
QString element(const QString &shortName);
// The four lodges of an element, in order; empty for none.
QStringList lodgesOf(const QString &element);
std::optional<QString> _oppositePalaceOf(const QString &branch);
QStringList _trinePalacesOf(const QString &branch);
// Removes every full-width parenthesised part, then the white space at both ends.
QString stripTag(const QString &text);
// The colour of a status word in the dialog; fixed, whatever the chart settings say.
QColor statusColour(const QString &word);

// The rows for planet `name` tapped on the natal or the flow-year ring. None when there is no
// chart, no entry for the planet, or a value of the wrong kind where a list, a map or a number
// is required.
std::optional<PlanetInfo> build(const Json *lastChart, const Json *mergedChart,
                                const QString &name, bool isLiunianLayer);

} // namespace PlanetInfoRules

class PlanetInfoDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr QRgb liunianTag = 0xFF518FFF;
    static constexpr QRgb labelGrey = 0xFF888888;

    static constexpr int wideContentWidth = 420;
    static constexpr int narrowContentWidth = 300;
    static constexpr int sideMargin = 20;

    // `wide` when the window is wider than 600 and the card fits over the chart.
    PlanetInfoDialog(const PlanetInfo &info, bool wide, QWidget *parent);

    // The narrowest the card can be: its content, the scroll area's frame and its margins.
    static constexpr int minimumCardWidth(bool wide)
    {
        return (wide ? wideContentWidth : narrowContentWidth) + 4 + 2 * sideMargin;
    }

    int contentWidth() const { return m_contentWidth; }

private:
    int m_contentWidth;
};
