#pragma once

// The chart options of the workspace: one field per stored settings key, with its default.

#include "starchart/star_chart_painter.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

// A map that also keeps the order in which its keys first came in: the stored settings list
// the entries in that order, while the star chart only looks them up through the hash. Write
// through set() and remove() only, so that the order stays true.
template<class V>
class OrderedMap : public QHash<QString, V>
{
public:
    OrderedMap() = default;
    OrderedMap(std::initializer_list<std::pair<QString, V>> entries)
    {
        for (const auto &[key, value] : entries)
            set(key, value);
    }

    // A new key goes to the end; a known one keeps its place.
    void set(const QString &key, const V &value)
    {
        if (!this->contains(key))
            m_order.append(key);
        this->insert(key, value);
    }
    void remove(const QString &key)
    {
        if (QHash<QString, V>::remove(key))
            m_order.removeOne(key);
    }
    const QStringList &orderedKeys() const { return m_order; }

private:
    QStringList m_order;
};

// A set of names that keeps the order in which they were added.
class OrderedNameSet : public QSet<QString>
{
public:
    OrderedNameSet() = default;
    explicit OrderedNameSet(const QStringList &names)
    {
        for (const QString &name : names)
            add(name);
    }

    void add(const QString &name)
    {
        if (!contains(name)) {
            insert(name);
            m_order.append(name);
        }
    }
    void remove(const QString &name)
    {
        if (QSet<QString>::remove(name))
            m_order.removeOne(name);
    }
    const QStringList &orderedNames() const { return m_order; }

private:
    QStringList m_order;
};

using OrderedColours = OrderedMap<QColor>;
using OrderedNames = OrderedMap<QString>;
// Shared read-only copies: each edit makes a new one. They convert to the star chart's inputs
// without a copy, so the chart still tells an edit by identity.
using SettingColours = std::shared_ptr<const OrderedColours>;
using SettingNames = std::shared_ptr<const OrderedNames>;
using SettingNameSet = std::shared_ptr<const OrderedNameSet>;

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
    SettingColours starColors = std::make_shared<const OrderedColours>();
    SettingColours motionColors = std::make_shared<const OrderedColours>();
    SettingColours shenshaCategoryColors = defaultShenshaCategoryColors();
    SettingNames shenshaCategoryAssignment = builtInShenshaCategories();
    SettingNameSet enabledNatalShensha = std::make_shared<const OrderedNameSet>();
    SettingNameSet enabledLiunianShensha = std::make_shared<const OrderedNameSet>();

    bool isLingfan() const { return chartType == QLatin1String("lingfan"); }

    // 吉神, 凶煞, 平平, 重复 and 其他 in their default colours.
    static SettingColours defaultShenshaCategoryColors();
    // The category of each of the 111 shensha names the client knows, in table order.
    static SettingNames builtInShenshaCategories();
};
