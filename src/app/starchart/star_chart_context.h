#pragma once

// The values one paint of the star chart works out from its inputs before it draws any layer.

#include "starchart/star_chart_geometry.h"
#include "starchart/star_chart_painter.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <optional>

struct StarChartPaintContext
{
    // None when the ming palace is no branch: such a chart draws nothing.
    static std::optional<StarChartPaintContext> make(const StarChartPainterInputs &inputs,
                                                     QSizeF size);

    const StarChartPainterInputs *in = nullptr;
    const PainterTheme *theme = nullptr;
    ChartGeometry g;

    double fontScale = 1;
    double textScale = 1;
    int planetFontSize = 18;
    int badgeFontSize = 11;

    bool natalMode = true; // `mode` is "natal"; any other mode is liunian mode
    const Json *chart = nullptr;
    const Json *natalChart = nullptr;   // null when none
    const Json *liunianChart = nullptr; // null when none
    const Json *workMap = nullptr;
    const Json *liming = nullptr;
    const Json *planetList = nullptr;
    const Json *lodgeTable = nullptr;

    QString mingXiu;
    double mingXiuDu = 0;
    QString mingZhu;

    QHash<QString, QStringList> natalShenshaByBranch;
    QHash<QString, QStringList> liunianShenshaByBranch;
    std::optional<QHash<QString, QString>> natalHuayaoBadges;
    std::optional<QHash<QString, QString>> liunianHuayaoBadges;
    const Json *dongweiBlock = nullptr;
    QSet<QString> natalDingxing;
    QSet<QString> liunianDingxing;
    const Json *chartBasic = nullptr;
    const Json *workBasic = nullptr;

    int cornerFontSize = 19;
    double frameTop = 0;
    double frameBottom = 0;
    double frameLeft = 0;
    double frameRight = 0;
    double cornerColumnWidth = 0;
    int currentYear = 2000;

    // cos and sin of la(i) for the whole longitudes 0 to 359, kept across paints.
    const double *tickCos = nullptr;
    const double *tickSin = nullptr;

    // Lodge method code → the name the top-left block shows; empty for an unknown code.
    static QString xiuMethodName(const QString &code);
    // The one-character names of a top-star list, marks removed.
    static QStringList dingxingNames(const Json &list);
};
