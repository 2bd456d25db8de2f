#pragma once

// Draws one chart result as the round star chart, from three cached layers and the pointer's angle lines.

#include "utils/json.h"
#include "starchart/star_chart_theme.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class Clock;
class QPainter;
class TurnedTextCache;

// One planet label drawn by the last paint, in canvas coordinates.
struct PlanetDrawInfo
{
    QString name;
    double x = 0;
    double y = 0;
    bool isLiunianLayer = false;

    bool operator==(const PlanetDrawInfo &) const = default;
};

// Inputs are told apart by identity: every map, set and colour table is shared and never changed
// once handed over; an edit hands over a new one.
using ChartMap = std::shared_ptr<const Json>;
using ColourMap = std::shared_ptr<const QHash<QString, QColor>>;
using NameMap = std::shared_ptr<const QHash<QString, QString>>;
using NameSet = std::shared_ptr<const QSet<QString>>;
using SlotSet = std::shared_ptr<const QSet<int>>;

// The painter's inputs, in the order the chart view hands them over.
struct StarChartPainterInputs
{
    ChartMap chart;        // the merged chart in liunian mode, else the natal chart
    ChartMap natalChart;   // the natal chart when it is not `chart`
    ChartMap liunianBasic; // enters only the repaint rule and the cache keys
    ChartMap liunianChart; // the merged chart, none before the first flow-year result
    QString mode = QStringLiteral("natal");             // "natal" or "liunian"
    QString chartOrientation = QStringLiteral("wuwei"); // "wuwei" or "zinan"
    QString huayaoBadge = QStringLiteral("none");       // "guolao", "qiongshu" or "none"
    QString degreeBadge = QStringLiteral("none");       // "show" or "none"
    const PainterTheme *painterTheme = &lightPainterTheme;
    QString angleDistanceLines = QStringLiteral("disable"); // "enable" or "disable"
    std::optional<double> pointerAngle;                      // radians
    ColourMap starColors;   // per one-character planet name; none when the user set none
    ColourMap motionColors; // per motion word
    NameSet enabledNatalShensha;   // none: every name
    NameSet enabledLiunianShensha; // none: every name
    SlotSet highlightedPalaces;
    NameSet highlightedNatalShensha;
    NameSet highlightedLiunianShensha;
    ColourMap shenshaCategoryColors;
    NameMap shenshaCategoryAssignment;
    std::optional<int> derivedAnchor;
    QString nodeArrangement = QStringLiteral("north_south"); // enters only the repaint rule
    bool useTrueSolarTime = false;
    int repaintCounter = 0;
    // The clock whose date gives the current year of the top-left block; the system clock
    // when none.
    const Clock *clock = nullptr;
};

class StarChartPainter
{
public:
    explicit StarChartPainter(StarChartPainterInputs inputs);

    static constexpr double canvasSide = 900;

    const StarChartPainterInputs &inputs() const { return m_inputs; }

    // Draws the chart on a canvas of `size` in the painter's current coordinates. On a raster
    // device the frame, base and dynamic layers are kept as images at the device's resolution
    // under the current transform (each over the one below it) and replayed while their keys
    // hold; elsewhere, or with `cacheLayers` false, every layer is drawn straight onto the
    // painter and the kept images are left alone.
    // With `stretchKeptLayers`, while a pan or zoom runs: kept layers that hold for these inputs
    // but were drawn under another transform are shown stretched onto the current one (smooth
    // scaling) rather than drawn again; only the angle lines are drawn anew.
    void paint(QPainter &canvas, QSizeF size, bool cacheLayers = true,
               bool stretchKeptLayers = false);

    // Whether a chart view built with this painter after `old` must paint again.
    bool shouldRepaint(const StarChartPainter &old) const;

    // The centre and R of this painter's last paint; none before its first.
    std::optional<double> cx() const { return m_cx; }
    std::optional<double> cy() const { return m_cy; }
    std::optional<double> R() const { return m_R; }

    // Forgets the laid-out texts and every kept layer image. The tick tables and the planet
    // labels of the last paint stay.
    static void invalidateStaticCache();
    // The planet labels of the last paint, natal ring first, each ring in ascending longitude.
    static const QList<PlanetDrawInfo> &lastDrawnPlanets();

    // The one-character name of a planet: 太阳→日 ... 紫炁→炁, any other name unchanged.
    static QString _sh(const QString &name);
    // The label colour of a planet: the user's colour for its motion word, else for the planet
    // (the four remainders take their element planet's colour), else textMuted.
    QColor _scColor(const QString &shortName, const QString &motionWord) const;
    static QColor scColorFor(const StarChartPainterInputs &inputs, const QString &shortName,
                             const QString &motionWord);

    // Branch → the names of that ring cell: growth stages first, then every group in map order.
    static QHash<QString, QStringList> buildSS(const Json &shensha, const NameSet &enabledNames);
    // Removes every "（明）" and "（暗）".
    static QString _stripMingAn(const QString &text);

    // How many times each layer was drawn into its image since the start of the process (a
    // layer is drawn again also when one below it was); for tests and benchmarks that check
    // what a paint redrew.
    struct LayerCounts
    {
        int staticFrame = 0;
        int base = 0;
        int dynamic = 0;
        int tickTables = 0;
    };
    static LayerCounts layerCounts();
    // The turned-text pictures every painter shares; for tests and benchmarks of their bound.
    static const TurnedTextCache &turnedTextCache();

private:
    StarChartPainterInputs m_inputs;
    std::optional<double> m_cx;
    std::optional<double> m_cy;
    std::optional<double> m_R;
};
