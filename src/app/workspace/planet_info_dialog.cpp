/*
 * Gathers what a chart holds about one tapped body into a PlanetInfo and shows it as a dialog
 * card. PlanetInfoRules::build wraps buildOrThrow, which finds the body's entry in the natal or
 * flow-year list, reads its status, degrees and relations, and works out which other bodies sit in
 * related palaces and lodges. A value of the wrong kind throws and ends up as no result, so a
 * caller gets a complete PlanetInfo or none. The dialog lays out that finished data without
 * reading the chart again. The tables of bodies, branches and lodges at the top and in
 * PlanetInfoRules drive the lookups.
 */
#include "workspace/planet_info_dialog.h"

#include "chart/chart_reader.h"
#include "chart/chart_result.h"
#include "panels/panel_xiangwei.h"
#include "theme/app_theme.h"
#include "ui/flow_layout.h"
#include "ui/panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace CR = ChartReader;

namespace {

// The strings are UTF-8 literals, which lets the table be constexpr; each comparison converts them
// with fromUtf8.
struct Body
{
    const char *shortName;
    const char *fullName;
    const char *element;
};

// The last four bodies share an element with a planet, for example 计 with 土 and 炁 with 木, so they
// get that planet's lodges. 日 and 月 are elements of their own, and each element named here needs a
// key in lodgesOf().
constexpr Body kBodies[] = {
    {"日", "太阳", "日"}, {"月", "太阴", "月"}, {"金", "金星", "金"}, {"木", "木星", "木"},
    {"水", "水星", "水"}, {"火", "火星", "火"}, {"土", "土星", "土"}, {"计", "计都", "土"},
    {"罗", "罗睺", "火"}, {"孛", "月孛", "水"}, {"炁", "紫炁", "木"},
};

// The result points into the static table, so it stays valid and is not owned by the caller;
// nullptr means the name is not one of the short names.
const Body *bodyByShort(const QString &name)
{
    for (const Body &body : kBodies) {
        if (name == QString::fromUtf8(body.shortName))
            return &body;
    }
    return nullptr;
}

// A full name turned back into its one-character name; other names unchanged.
QString shortOf(const QString &name)
{
    for (const Body &body : kBodies) {
        if (name == QString::fromUtf8(body.fullName))
            return QString::fromUtf8(body.shortName);
    }
    return name;
}

// The order matters: _oppositePalaceOf() counts six places along this string.
const QString kBranches = QStringLiteral("子丑寅卯辰巳午未申酉戌亥");

// A wrong kind of value where the dialog needs one: the tap shows nothing.
struct WrongKind
{
};

// A list's elements as text joined by "、", a text as itself, anything else empty.
QString joinedOrText(const Json &value, bool acceptText)
{
    if (value.is_array())
        return CR::asTexts(value).join(QStringLiteral("、"));
    if (acceptText && value.is_string())
        return CR::asText(value);
    return {};
}

// The value of a relation block for the planet: under S, then F, and on the flow-year ring
// also under 流S and 流F.
Json relationValue(const Json &block, const QString &s, const QString &f, bool liunian)
{
    // A missing or malformed relation block only leaves its row empty, unlike the lists and the 化曜
    // block, which throw WrongKind.
    if (!block.is_object())
        return nullptr;
    const Json &relations = CR::member(block, "relations");
    if (!relations.is_object())
        return nullptr;
    // For 日 on the flow-year ring the keys tried are 日, 太阳, 流日 and 流太阳, in that order. The first
    // value that is not null wins, even an empty list.
    QStringList keys{s, f};
    if (liunian)
        keys << QStringLiteral("流") + s << QStringLiteral("流") + f;
    for (const QString &key : keys) {
        const Json &value = CR::member(relations, JsonText::toStd(key));
        if (!value.is_null())
            return value;
    }
    return nullptr;
}

// The number under the first present key; 0 when none is; WrongKind for another type.
double numberOf(const Json &entry, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const Json &value = CR::member(entry, key);
        if (value.is_null())
            continue;
        if (!value.is_number())
            throw WrongKind{};
        return value.get<double>();
    }
    return 0;
}

// Brings an angle into 0 up to but not including 360. std::fmod keeps the sign of its input, so
// -10 stays -10 and needs the added turn to become 350, while 370 becomes 10 directly.
double wrap360(double value)
{
    double reduced = std::fmod(value, 360.0);
    if (reduced < 0)
        reduced += 360.0;
    return reduced;
}

// `display` takes precedence over `name`, as in the search for the tapped entry, and a full name
// such as 金星 comes back as 金, the form used for comparing and labelling.
QString shortNameOf(const Json &planet)
{
    const Json &display = CR::member(planet, "display");
    const QString name = CR::asText(display.is_null() ? CR::member(planet, "name") : display);
    return shortOf(name);
}

// Does the work of build(). Returns nullopt when there is no chart or no entry for the body, and
// throws WrongKind or a Json exception on unusable data, so it must be called through build().
std::optional<PlanetInfo> buildOrThrow(const Json *lastChart, const Json *mergedChart,
                                       const QString &s, bool liunian)
{
    // The flow-year ring reads the merged chart and falls back to the natal one when there is
    // none; the flow-year keys are then looked up in that chart.
    const Json *m = liunian && mergedChart ? mergedChart : lastChart;
    if (!m)
        return std::nullopt;
    const QString f = PlanetInfoRules::fullName(s);
    // Goes in front of the title, the 余奴 key and the names of other bodies, so flow-year labels
    // read 流金 where natal ones read 金.
    const QString flow = liunian ? QStringLiteral("流") : QString();

    PlanetInfo info;
    info.title = flow + s;
    info.liunian = liunian;

    const Json &listValue = liunian ? CR::member(*m, "liunian_planets")
                                    : CR::member(*m, {"planets", CR::Alt::planets});
    // A missing list counts as empty and leads to nullopt through the search below; another kind
    // of value is an error.
    if (!listValue.is_null() && !listValue.is_array())
        throw WrongKind{};
    const Json planets = listValue.is_array() ? listValue : Json::array();

    // Points into the local copy `planets`, so that list must not be changed while `entry` is in
    // use.
    const Json *entry = nullptr;
    for (const Json &candidate : planets) {
        if (!candidate.is_object())
            continue;
        const Json &display = CR::member(candidate, "display");
        const QString name = CR::asText(display.is_null() ? CR::member(candidate, "name") : display);
        // The Moon may come as 月亮 as well as 太阴 or 月.
        if (PlanetNames::sameBody(name, s)) {
            entry = &candidate;
            break;
        }
    }
    if (!entry)
        return std::nullopt;

    // Status may be a list or a single text; both become a list of words. Anything else leaves it
    // empty, which the dialog shows as a dash.
    const Json &status = CR::member(*entry, "status");
    if (status.is_array())
        info.status = CR::asTexts(status);
    else if (status.is_string() && !CR::asText(status).isEmpty())
        info.status = QStringList{CR::asText(status)};

    const QString gong = CR::asText(CR::member(*entry, "gong"));
    const double gongDu = numberOf(*entry, {"gong_du", "gong_degree"});
    const double xiuDu = numberOf(*entry, {"xiu_du"});
    // Palace and lodge, each followed by its degree to one decimal: 子 with 12.34 and 虚 with 5.67
    // give "子12.3  虚5.7". A missing degree prints as 0.0.
    const QString degrees = gong + QString::number(gongDu, 'f', 1) + QStringLiteral("  ")
                            + CR::asText(CR::member(*entry, "xiu")) + QString::number(xiuDu, 'f', 1);

    // The natal block lies inside `shensha`, the flow-year one at the top level of the chart.
    // Missing is allowed and gives an empty row.
    const Json &huayaoBlock = liunian ? CR::member(*m, "liunian_combined_huayao")
                                      : CR::member(CR::map(*m, "shensha"), "huayao");
    if (!huayaoBlock.is_null() && !huayaoBlock.is_object())
        throw WrongKind{};
    QString huayao;
    if (huayaoBlock.is_object()) {
        // The full name is tried first and the short name only when that gives null.
        const Json &underFull = CR::member(huayaoBlock, JsonText::toStd(f));
        const Json &value = underFull.is_null() ? CR::member(huayaoBlock, JsonText::toStd(s)) : underFull;
        // Only a list counts here; a plain text leaves the row empty, while the relation rows
        // below accept both.
        huayao = joinedOrText(value, false);
    }

    // Kept as Json rather than text because both values are used twice: as rows of their own and,
    // when they are lists, to tag the stars in the 三方对宫 row.
    const Json tongjing = relationValue(CR::member(*m, liunian ? "liunian_tongjing" : "tongjing"), s, f, liunian);
    const Json tongluo = relationValue(CR::member(*m, liunian ? "liunian_tongluo" : "tongluo"), s, f, liunian);

    // For the other bodies the 余奴 row is left out altogether, not shown with a dash.
    const bool hasYunu = QStringList{"木", "水", "火", "土"}.contains(s);
    QString yunu;
    if (hasYunu) {
        const Json &block = CR::asMap(CR::member(*m, liunian ? "liunian_yunu" : "yunu"));
        yunu = joinedOrText(CR::member(block, JsonText::toStd(flow + s)), true);
    }

    // An unknown body has an empty element and so no lodges, which leaves the last row empty.
    const QString element = PlanetInfoRules::element(s);
    const QStringList lodges = PlanetInfoRules::lodgesOf(element);

    // Lodge ranges: the natal table on the flow-year ring too.
    const Json *tableSource = liunian ? (lastChart ? lastChart : m) : m;
    // The natal chart is preferred even when `m` is the merged one; `m` serves only when there is
    // no natal chart.
    const Json &tableValue = CR::member(*tableSource, {"xiu_table", CR::Alt::xiuTable});
    if (!tableValue.is_null() && !tableValue.is_array())
        throw WrongKind{};
    // Maps a lodge name to its start and end in degrees, where the end may exceed 360 for a lodge
    // that crosses zero.
    QHash<QString, QPair<double, double>> ranges;
    if (tableValue.is_array()) {
        const qsizetype count = qsizetype(tableValue.size());
        for (qsizetype k = 0; k < count; ++k) {
            const Json &pair = tableValue[size_t(k)];
            // The table gives only starting degrees, so a lodge ends where the next one begins,
            // and the modulo closes the circle from the last entry to the first.
            const Json &next = tableValue[size_t((k + 1) % count)];
            // One malformed entry abandons the whole result instead of being skipped, since its
            // neighbour's end depends on it too.
            if (!pair.is_array() || pair.size() < 2 || !pair[0].is_number() || !next.is_array()
                || next.empty() || !next[0].is_number())
                throw WrongKind{};
            const double start = pair[0].get<double>();
            double end = next[0].get<double>();
            // Keeps the end above the start: a lodge starting at 350 whose successor starts at 5
            // is stored as 350 to 365.
            if (end <= start)
                end += 360;
            ranges.insert(CR::asText(pair[1]), {start, end});
        }
    }

    // The natal ring searches the list already read. The flow-year ring takes its bodies from the
    // merged chart alone; without that chart or its list none are collected.
    Json collectFrom = planets;
    if (liunian) {
        const Json &flowPlanets = mergedChart ? CR::member(*mergedChart, "liunian_planets") : Json();
        collectFrom = flowPlanets.is_array() ? flowPlanets : Json::array();
    }
    QStringList inLodges;
    for (const Json &planet : collectFrom) {
        if (!planet.is_object())
            continue;
        const QString shortName = shortNameOf(planet);
        if (shortName == s)
            continue;
        const Json &lonValue = CR::member(planet, {"lon", "longitude"});
        const double m360 = wrap360(lonValue.is_number() ? lonValue.get<double>() : 0);
        for (const QString &lodge : lodges) {
            const auto range = ranges.constFind(lodge);
            if (range == ranges.constEnd())
                continue;
            const double start = wrap360(range->first);
            const double end = range->second;
            // The start is inside and the end is not, so a body on a boundary belongs to one
            // lodge. With 350 to 365 the test is m360 >= 350 or m360 < 5: 352 and 2 are inside, 5
            // is not. An end of exactly 360 needs no split and takes the plain comparison.
            const bool inside = end > 360 ? (m360 >= start || m360 < end - 360)
                                          : (start <= m360 && m360 < end);
            if (!inside)
                continue;
            const QString label = flow + shortName;
            if (!inLodges.contains(label))
                inLodges.append(label);
            // One matching lodge is enough, because the row lists bodies and not the lodges they
            // stand in.
            break;
        }
    }

    QString sanfang;
    // Without a palace there is nothing to relate to, and the row stays empty.
    if (!gong.isEmpty()) {
        // Groups the other bodies by palace so that each related palace below is a single lookup;
        // within a palace they keep the chart's order.
        QHash<QString, QStringList> byPalace;
        for (const Json &planet : planets) {
            if (!planet.is_object())
                continue;
            const QString shortName = shortNameOf(planet);
            if (shortName == s)
                continue;
            const QString palace = CR::asText(CR::member(planet, "gong"));
            if (!palace.isEmpty())
                byPalace[palace].append(flow + shortName);
        }
        // These sets hold names with their parenthesised tags removed, so that they can equal the
        // bare names in `byPalace`. A relation given as text rather than a list adds no tags.
        QSet<QString> sameJing;
        QSet<QString> sameLuo;
        if (tongjing.is_array()) {
            for (const QString &star : CR::asTexts(tongjing))
                sameJing.insert(PlanetInfoRules::stripTag(star));
        }
        if (tongluo.is_array()) {
            for (const QString &star : CR::asTexts(tongluo))
                sameLuo.insert(PlanetInfoRules::stripTag(star));
        }
        // Builds the suffix of a star, such as （同经、同络） when it is in both sets, or nothing when in
        // neither. `star` carries the 流 prefix on the flow-year ring, so a set entry needs the
        // same prefix to match.
        const auto tagFor = [&](const QString &star) {
            QStringList words;
            if (sameJing.contains(star))
                words << QStringLiteral("同经");
            if (sameLuo.contains(star))
                words << QStringLiteral("同络");
            return words.isEmpty() ? QString()
                                   : QStringLiteral("（") + words.join(QStringLiteral("、"))
                                         + QStringLiteral("）");
        };
        // Lists a palace's stars with their tags; 无 tells an empty palace apart from a row without
        // data.
        const auto starsInGong = [&](const QString &branch) {
            const QStringList stars = byPalace.value(branch);
            if (stars.isEmpty())
                return QStringLiteral("无");
            QStringList tagged;
            for (const QString &star : stars)
                tagged << star + tagFor(star);
            return tagged.join(QStringLiteral("、"));
        };
        // For 子 the parts are 三方申宫, 三方辰宫 and 对宫午宫, each followed by its stars and joined by a
        // full-width space.
        QStringList parts;
        for (const QString &branch : PlanetInfoRules::_trinePalacesOf(gong))
            parts << QStringLiteral("三方") + branch + QStringLiteral("宫：") + starsInGong(branch);
        const std::optional<QString> opposite = PlanetInfoRules::_oppositePalaceOf(gong);
        parts << QStringLiteral("对宫") + opposite.value_or(QString()) + QStringLiteral("宫：")
                     + (opposite ? starsInGong(*opposite) : QStringLiteral("无"));
        sanfang = parts.join(QStringLiteral("　"));
    }

    // The dialog shows the rows in the order they are added here, and the 余奴 row has to go in
    // between, hence the separate steps.
    info.rows << qMakePair(QStringLiteral("行度"), degrees)
              << qMakePair(QStringLiteral("化曜"), huayao)
              << qMakePair(QStringLiteral("同经"), joinedOrText(tongjing, true))
              << qMakePair(QStringLiteral("同络"), joinedOrText(tongluo, true));
    if (hasYunu)
        info.rows << qMakePair(QStringLiteral("余奴"), yunu);
    info.rows << qMakePair(QStringLiteral("三方对宫"), sanfang)
              << qMakePair(QStringLiteral("躔") + element + QStringLiteral("度"),
                           inLodges.join(QStringLiteral("、")));
    return info;
}

} // namespace

// The reverse of shortOf(). A name outside the table passes through unchanged, so the lookups by
// full name simply repeat the same key.
QString PlanetInfoRules::fullName(const QString &shortName)
{
    const Body *body = bodyByShort(shortName);
    return body ? QString::fromUtf8(body->fullName) : shortName;
}

QString PlanetInfoRules::element(const QString &shortName)
{
    const Body *body = bodyByShort(shortName);
    return body ? QString::fromUtf8(body->element) : QString();
}

// Seven elements with four lodges each cover all 28. The names must be written as in the chart's
// lodge table, since they are looked up there as keys.
QStringList PlanetInfoRules::lodgesOf(const QString &element)
{
    static const QHash<QString, QStringList> lodges{
        {QStringLiteral("木"), {"角", "斗", "奎", "井"}}, {QStringLiteral("火"), {"尾", "室", "觜", "翼"}},
        {QStringLiteral("金"), {"亢", "牛", "娄", "鬼"}}, {QStringLiteral("土"), {"氐", "女", "胃", "柳"}},
        {QStringLiteral("水"), {"箕", "壁", "参", "轸"}}, {QStringLiteral("日"), {"房", "虚", "昴", "星"}},
        {QStringLiteral("月"), {"心", "危", "毕", "张"}},
    };
    return lodges.value(element);
}

std::optional<QString> PlanetInfoRules::_oppositePalaceOf(const QString &branch)
{
    // The length check comes first because indexOf() finds an empty text at 0 and would also
    // accept a run such as 子丑.
    const qsizetype index = branch.size() == 1 ? kBranches.indexOf(branch) : -1;
    if (index < 0)
        return std::nullopt;
    // The opposite palace is half the circle of twelve away: 子 at 0 gives 午 at 6, and 午 gives (6 +
    // 6) % 12 = 0, 子 again.
    return QString(kBranches.at((index + 6) % 12));
}

// Each branch belongs to exactly one group of three; the result is the other two in group order,
// so 子 gives 申 and 辰. Anything but a single known branch gives an empty list.
QStringList PlanetInfoRules::_trinePalacesOf(const QString &branch)
{
    static const QStringList trines{QStringLiteral("申子辰"), QStringLiteral("寅午戌"),
                                    QStringLiteral("巳酉丑"), QStringLiteral("亥卯未")};
    if (branch.size() != 1)
        return {};
    for (const QString &trine : trines) {
        if (!trine.contains(branch))
            continue;
        QStringList others;
        for (const QChar c : trine) {
            if (c != branch.at(0))
                others << QString(c);
        }
        return others;
    }
    return {};
}

// Copies the characters outside full-width parentheses: 土（庙） gives 土. Depth is not counted, so the
// first closing mark ends a part, and an unclosed part drops the rest of the text.
QString PlanetInfoRules::stripTag(const QString &text)
{
    QString out;
    bool inTag = false;
    for (const QChar c : text) {
        if (!inTag && c == QChar(0xFF08)) {
            inTag = true;
        } else if (inTag && c == QChar(0xFF09)) {
            inTag = false;
        } else if (!inTag) {
            out.append(c);
        }
    }
    return out.trimmed();
}

QColor PlanetInfoRules::statusColour(const QString &word)
{
    // The star-positions panel colours the same words alike.
    return PanelXiangwei::statusColor(word);
}

// Turns both kinds of failure, WrongKind from the checks above and the exceptions of the Json
// type, into nullopt, so that bad chart data means no dialog. Other exceptions pass through.
std::optional<PlanetInfo> PlanetInfoRules::build(const Json *lastChart, const Json *mergedChart,
                                                 const QString &name, bool isLiunianLayer)
{
    try {
        return buildOrThrow(lastChart, mergedChart, name, isLiunianLayer);
    } catch (const WrongKind &) {
        return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// An empty row shows a dash.
QString shownValue(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The fixed width lines up the values of all rows in one column. The label has no parent yet; it
// gets one when its row is added to the layout of the scrolled body.
QLabel *rowLabel(const QString &text)
{
    QLabel *label = PanelParts::textLabel(text, QColor::fromRgba(PlanetInfoDialog::labelGrey), 13,
                                          QFont::DemiBold);
    label->setFixedWidth(56);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

// Everything is read from `info` during construction, so the caller need not keep it. The dialog
// deletes itself when closed: it must be created with new, and a pointer to it must not be used
// after closing.
PlanetInfoDialog::PlanetInfoDialog(const PlanetInfo &info, bool wide, QWidget *parent)
    : QDialog(parent)
    , m_contentWidth(wide ? wideContentWidth : narrowContentWidth)
{
    setObjectName(QStringLiteral("PlanetInfoDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(info.title);
    // A screen reader names the card by its title and reads its rows as its description.
    QStringList lines{QStringLiteral("状态：") + shownValue(info.status.join(QStringLiteral("、")))};
    for (const auto &[labelText, valueText] : info.rows)
        lines << labelText + QStringLiteral("：") + shownValue(valueText);
    setAccessibleDescription(lines.join(QLatin1Char('\n')));
    const ThemeData &theme = AppTheme::currentTheme();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(sideMargin, 16, sideMargin, 16);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    QLabel *title = PanelParts::textLabel(info.title, theme.bodyLarge, 18, QFont::DemiBold, this);
    title->setObjectName(QStringLiteral("PlanetInfoTitle"));
    titleRow->addWidget(title);
    if (info.liunian) {
        const QColor tag = QColor::fromRgba(liunianTag);
        QLabel *badge = PanelParts::textLabel(QStringLiteral("流年"), tag, 11, QFont::DemiBold, this);
        // The background is the text's own colour at 15 percent opacity.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px; padding: 1px 6px;")
                                 .arg(PanelParts::css(AppTheme::withAlpha(tag, 0.15))));
        titleRow->addWidget(badge);
    }
    // The stretch takes up the free space and pushes the close button to the right edge.
    titleRow->addStretch(1);
    auto *close = new QToolButton(this);
    close->setText(QStringLiteral("✕"));
    // The button's text is only a symbol, so a screen reader needs a name in words.
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    QScrollArea *scroll = PanelParts::transparentScroll(this);
    auto *body = new QWidget;
    // The fixed width settles where the word-wrapped values break, so longer text makes the card's
    // content taller and not wider.
    body->setFixedWidth(m_contentWidth);
    auto *rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);

    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(rowLabel(QStringLiteral("状态")), 0, Qt::AlignTop);
    auto *badges = new QWidget(body);
    auto *flow = new FlowLayout(badges, 8, 4);
    if (info.status.isEmpty())
        flow->addWidget(PanelParts::textLabel(QStringLiteral("—"), theme.bodyLarge, 13));
    for (const QString &word : info.status) {
        QLabel *badge = PanelParts::textLabel(word, PlanetInfoRules::statusColour(word), 13);
        badge->setObjectName(QStringLiteral("StatusWord"));
        flow->addWidget(badge);
    }
    statusRow->addWidget(badges, 1);
    rows->addLayout(statusRow);

    for (const auto &[labelText, valueText] : info.rows) {
        auto *row = new QHBoxLayout;
        row->addWidget(rowLabel(labelText), 0, Qt::AlignTop);
        QLabel *value = PanelParts::textLabel(shownValue(valueText),
                                              theme.bodyLarge, 13);
        value->setObjectName(QStringLiteral("PlanetInfoValue"));
        value->setWordWrap(true);
        // Lets the user select a value with the mouse to copy it.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(value, 1);
        rows->addLayout(row);
    }
    // Takes up spare height, so that the rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(body);
    // The two margins are taken off again because the column layout adds them around the scroll
    // area: a wide card has 420 + 4 + 40 - 40 = 424, the content plus the frame.
    scroll->setMinimumWidth(minimumCardWidth(wide) - 2 * sideMargin);
    column->addWidget(scroll, 1);
}
