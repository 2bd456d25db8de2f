#pragma once

// The chart options of the workspace: one field per stored settings key, with its default.

#include "starchart/star_chart_painter.h"

#include <QString>

struct ChartOptions
{
    QString xiuMethod = QStringLiteral("huangdaohuigui");
    QString chartType = QStringLiteral("tropical");
    QString nodeArrangement = QStringLiteral("south_north");
    QString nodeCalculation = QStringLiteral("mean");
    QString apogeeCalculation = QStringLiteral("mean");
    QString ziqiCalculation = QStringLiteral("equatorial_uniform");
    QString jieqiMethod = QStringLiteral("true");
    int childLimit = 9;
    QString mingGongMethod = QStringLiteral("sun_to_mao");
    QString shenGongMethod = QStringLiteral("moon_is_shen");
    QString dayNightMethod = QStringLiteral("sunrise_sunset");
    bool useTrueSolarTime = true;
    QString huayaoBadge = QStringLiteral("guolao");
    QString degreeBadge = QStringLiteral("show");
    QString chartOrientation = QStringLiteral("wuwei");
    QString angleDistanceLines = QStringLiteral("enable");
    QString shenshaMeaningSource = QStringLiteral("default");
    double dingxingTolerance = 1.5;
    double tongluoTolerance = 2.0;
    QString dstAdjust = QStringLiteral("off");
    QString distinguishZiHour = QStringLiteral("off");
    // The display maps and sets are replaced, never edited in place: the star chart tells a
    // changed input by identity. Empty ones are handed to the chart as not given.
    ColourMap starColors = std::make_shared<const QHash<QString, QColor>>();
    ColourMap motionColors = std::make_shared<const QHash<QString, QColor>>();
    ColourMap shenshaCategoryColors = defaultShenshaCategoryColors();
    NameMap shenshaCategoryAssignment = builtInShenshaCategories();
    NameSet enabledNatalShensha = std::make_shared<const QSet<QString>>();
    NameSet enabledLiunianShensha = std::make_shared<const QSet<QString>>();

    bool isLingfan() const { return chartType == QLatin1String("lingfan"); }

    // 吉神, 凶煞, 平平, 重复 and 其他 in their default colours.
    static ColourMap defaultShenshaCategoryColors();
    // The category of each of the 111 shensha names the client knows.
    static NameMap builtInShenshaCategories();
};
