/*
 * Builds a scrolling page of star positions from a natal chart and, if given, a flow-year chart.
 * The constructor does the reading: it takes the planet lists, picks the coordinate word from the
 * natal chart and adds the sections top to bottom, with extra ones first for a lingfan chart. The
 * per-body sections index their planet list by short name and then walk bodies(), so rows keep a
 * fixed order and a body absent from the data still gets a row of placeholders. A malformed value
 * ends the build by exception, and create runs the construction inside buildOrErrorView.
 */
#include "panels/panel_xiangwei.h"

#include "chart/chart_reader.h"
#include "chart/chart_result.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/error_view.h"
#include "ui/fit_label.h"
#include "ui/flow_layout.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using PanelParts::css;
using PanelParts::textLabel;

namespace {

constexpr int sectionGap = 16;
// Fixed height of the text cells in the positions table; only the status cell can grow, when its
// chips wrap.
constexpr int rowHeight = 24;

const Json &emptyMap()
{
    // Static because callers keep the reference; a temporary would be gone before the constructor
    // reads it.
    static const Json value = Json::object();
    return value;
}

QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

// Works on its own copy of the colour and replaces the alpha it had, on the 0 to 255 scale: 36 is
// about 14 % opaque.
QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

FitLabel *cellLabel(const QString &text, const QColor &colour, int pixelSize, int weight = QFont::Normal)
{
    auto *label = new FitLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    label->setColor(colour);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Ignored makes the grid disregard the text's own width, so the column stretches alone decide
    // how wide a cell is and a long text cannot push the table wider.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    label->setFixedHeight(rowHeight);
    return label;
}

QLabel *heading(const QString &text)
{
    QLabel *label = textLabel(text, AppTheme::currentChartColors().textSecondary, 14, QFont::DemiBold);
    label->setObjectName(QStringLiteral("SectionHeading"));
    return label;
}

// `owner` holds the column until it is placed, so that a build that stops at a malformed value
// leaves nothing behind.
QWidget *column(QVBoxLayout **layout, QWidget *owner)
{
    auto *widget = new QWidget(owner);
    *layout = new QVBoxLayout(widget);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(4);
    return widget;
}

double circle(double degrees)
{
    // The inner fmod keeps the sign of its argument, so -10 stays -10 and the added turn makes it
    // 350. The outer one brings back values that were already positive: 370 becomes 10, then 370,
    // then 10 again. The result is at least 0 and below 360.
    return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
}

// Whole seconds of `units`, truncated. The backend sends decimal degrees; their binary
// approximations lie a hair below values such as 84.02 or 45.5 / 15, and truncating those
// would show one second less than the decimal value means (084°01'11", 03h01'59"). A
// millionth of a second of slack absorbs that and nothing else.
qint64 wholeSeconds(double units)
{
    // For 84.02 the product is meant to be 302472 but may fall just short of it; the slack lifts
    // it over before floor cuts. The slack can also lift a value just under a full turn to the
    // full turn, which is why both callers take a remainder afterwards.
    return qint64(std::floor(units * 3600 + 1e-6));
}

QString padded(int value, int width)
{
    // The width is a minimum: shorter numbers are filled with zeros on the left, longer ones are
    // not cut.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

QString twoDecimals(double value)
{
    // Rounds to the nearest hundredth, unlike wholeSeconds, which truncates: 12.346 gives 12.35.
    return QString::number(value, 'f', 2);
}

} // namespace

// The order here is the row order of the per-body tables. A shortName must be spelled as
// PlanetNames::toShort returns it, because it is the key into the index from indexPlanets; with
// another spelling the row would show placeholders even when the planet is in the data. The
// lookupName is what selects the star's colour.
const QList<PanelXiangwei::Body> &PanelXiangwei::bodies()
{
    static const QList<Body> table{
        {QStringLiteral("日"), QStringLiteral("日"), QStringLiteral("太阳")},
        {QStringLiteral("月"), QStringLiteral("月"), QStringLiteral("月亮")},
        {QStringLiteral("水"), QStringLiteral("水星"), QStringLiteral("水星")},
        {QStringLiteral("金"), QStringLiteral("金星"), QStringLiteral("金星")},
        {QStringLiteral("火"), QStringLiteral("火星"), QStringLiteral("火星")},
        {QStringLiteral("木"), QStringLiteral("木星"), QStringLiteral("木星")},
        {QStringLiteral("土"), QStringLiteral("土星"), QStringLiteral("土星")},
        {QStringLiteral("计"), QStringLiteral("计都"), QStringLiteral("北交")},
        {QStringLiteral("罗"), QStringLiteral("罗睺"), QStringLiteral("南交")},
        {QStringLiteral("孛"), QStringLiteral("月孛"), QStringLiteral("远月")},
        {QStringLiteral("炁"), QStringLiteral("紫炁"), QStringLiteral("紫炁")},
    };
    return table;
}

QString PanelXiangwei::_degToDMS(double degrees)
{
    // The remainder turns a value that the slack rounded up to 360° into 000°00'00". For 84.02,
    // 302472 seconds split into 84 degrees, 5041 whole minutes of which 1 is left over, and 12
    // seconds: 084°01'12".
    const qint64 seconds = wholeSeconds(circle(degrees)) % (360 * 3600);
    return padded(int(seconds / 3600), 3) + QStringLiteral("°") + padded(int(seconds / 60 % 60), 2)
        + QLatin1Char('\'') + padded(int(seconds % 60), 2) + QLatin1Char('"');
}

QString PanelXiangwei::_degToHMS(double degrees)
{
    // Fifteen degrees make one hour, so the whole circle is 24 hours and the remainder wraps
    // there. For 45.5 the quotient is 3.0333, or 10920 seconds, shown as 03h02'00".
    const qint64 seconds = wholeSeconds(circle(degrees) / 15) % (24 * 3600);
    return padded(int(seconds / 3600), 2) + QLatin1Char('h') + padded(int(seconds / 60 % 60), 2)
        + QLatin1Char('\'') + padded(int(seconds % 60), 2) + QLatin1Char('"');
}

QString PanelXiangwei::coordinatePlaceholder()
{
    // Has the shape of a degree reading, and _buildXingLi shows it for an absent body under either
    // coordinate word.
    return QStringLiteral("---°--'--\"");
}

QString PanelXiangwei::coordinateWord(const Json &chart)
{
    // The methods whose longitudes are labelled and printed as right ascension. A method not
    // listed here, or none at all, falls to 黄经, so a new equatorial method has to be added to this
    // list to be shown in hours.
    static const QStringList equatorial{
        QStringLiteral("chidao_jinxiu"),     QStringLiteral("chidao_gusu_suicha"),
        QStringLiteral("chidao_zhengan"),    QStringLiteral("chidao_zhengan_stellar"),
        QStringLiteral("chidao_huigui_gusu"), QStringLiteral("guolao"),
    };
    const QString method = ChartReader::asText(ChartReader::member(ChartReader::map(chart, "basic"), "xiu_method"));
    // _buildXingLi compares against this very text to choose between hours and degrees, so a
    // change of wording here must be made there too, or equatorial values would print in degrees.
    return equatorial.contains(method) ? QStringLiteral("赤经") : QStringLiteral("黄经");
}

QColor PanelXiangwei::statusColor(const QString &word)
{
    static const QHash<QString, QRgb> colours{
        {QStringLiteral("庙"), 0xFF30D158},   {QStringLiteral("旺"), 0xFFFFD60A},
        {QStringLiteral("乐"), 0xFF5E5CE6},   {QStringLiteral("喜"), 0xFF64D2FF},
        {QStringLiteral("怒"), 0xFFFF453A},   {QStringLiteral("垣"), 0xFFFF9500},
        {QStringLiteral("殿"), 0xFF0071E3},   {QStringLiteral("失地"), 0xFFFF453A},
        {QStringLiteral("逆"), 0xFFFF453A},   {QStringLiteral("留"), 0xFFBF5AF2},
        {QStringLiteral("迟"), 0xFF00AEEF},   {QStringLiteral("速"), 0xFF00C853},
        {QStringLiteral("伏"), 0xFFFF6D00},   {QStringLiteral("互垣"), 0xFF00E5A0},
        {QStringLiteral("互躔"), 0xFF00E5A0}, {QStringLiteral("断躔"), 0xFFFF453A},
    };
    // Words not in the table get a near-white instead of an invalid colour, so a chip has a usable
    // colour for unknown words too.
    return QColor::fromRgba(colours.value(word, 0xFFF5F5F7));
}

// Turns a status value of several shapes into chips: null gives a single dash, an array one chip
// for each item in order, and another value one chip of its own. An empty array gives no chips,
// and so an empty cell rather than a dash.
QList<PanelXiangwei::Chip> PanelXiangwei::statusChips(const Json &status, const MotionColors &motionColors)
{
    if (status.is_null())
        return {Chip{QStringLiteral("-"), AppTheme::currentChartColors().textSecondary}};
    // Holds pointers into `status` rather than copies, which is fine because the list does not
    // outlive this call.
    QList<const Json *> items;
    if (status.is_array()) {
        for (const Json &item : status)
            items.append(&item);
    } else {
        items.append(&status);
    }
    QList<Chip> chips;
    for (const Json *item : std::as_const(items)) {
        QString word = JsonText::textOf(*item);
        QColor colour;
        // Looked up by the word as the chart spells it, before the respelling below, so a caller's
        // colour stored under 怨 is found under 怨. The later fallback to statusColor uses the new
        // spelling, as its table knows only 垣.
        if (motionColors) {
            const auto found = motionColors->constFind(word);
            if (found != motionColors->constEnd())
                colour = *found;
        }
        // 怨 is how some charts spell 垣.
        if (word == QStringLiteral("怨"))
            word = QStringLiteral("垣");
        // A default-constructed QColor is invalid, so this catches a missing colour map, a word
        // the map lacks and an invalid colour stored in the map alike.
        if (!colour.isValid())
            colour = statusColor(word);
        chips.append(Chip{word, colour});
    }
    return chips;
}

// Tests from the heaviest down, so each lower bound belongs to its own class: 16 gives ★★, 15 and
// 10 give ★, 9 and 6 give ●, and 5 or less, zero and negatives included, gives ○. The colour
// returned also tints the whole lingfan card.
PanelXiangwei::WeightMark PanelXiangwei::weightMark(qint64 weight)
{
    if (weight >= 16)
        return {QStringLiteral("★★"), QColor::fromRgba(0xFFFF453A)};
    if (weight >= 10)
        return {QStringLiteral("★"), QColor::fromRgba(0xFFBF5AF2)};
    if (weight >= 6)
        return {QStringLiteral("●"), QColor::fromRgba(0xFF30D158)};
    return {QStringLiteral("○"), QColor::fromRgba(0xFF0A84FF)};
}

QString PanelXiangwei::latitudeText(double latitude)
{
    // A negative zero is on the ecliptic, and reads north like zero.
    return (latitude >= 0 ? QStringLiteral("北") : QStringLiteral("南")) + twoDecimals(std::abs(latitude))
        + QStringLiteral("°");
}

// The index holds pointers to the entries inside `planets`, so the list must stay alive and
// unchanged while the index is in use. Items that are no maps, and bodies outside the shared short
// names, are passed over without an error; if two entries reduce to the same short name, the later
// one is found.
PanelXiangwei::PlanetIndex PanelXiangwei::indexPlanets(const Json &planets)
{
    PlanetIndex index;
    for (const Json &entry : planets) {
        if (!entry.is_object())
            continue;
        // Through the shared name table, so that the Sun and the Moon are found whether the
        // backend calls them 日 and 月 or 太阳 and 太阴/月亮, as every other view finds them.
        const QString body = PlanetNames::toShort(ChartReader::text(entry, "name"));
        if (PlanetNames::shortNames().contains(body))
            index.insert(body, &entry);
    }
    return index;
}

// Only the motion colours are kept, as _statusWidgets reads them while the sections are built; the
// charts are read here and not stored. If a read throws, the QWidget base is already complete, so
// unwinding destroys it together with the children attached so far.
PanelXiangwei::PanelXiangwei(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                             MotionColors motionColors, QWidget *parent)
    : QWidget(parent)
    , m_motionColors(std::move(motionColors))
{
    using namespace ChartReader;
    setObjectName(QStringLiteral("PanelXiangwei"));
    const Json &source = chart ? *chart : emptyMap();

    auto *layout = PanelParts::scrollingColumn(this, 6, QStringLiteral("相位"));

    layout->addWidget(textLabel(QStringLiteral("相位"), AppTheme::currentChartColors().textPrimary, 18, QFont::Bold));
    layout->addSpacing(4);

    const Json &planets = strictList(source, {"planets", Alt::planets});
    const Json &basic = strictMap(source, "basic");
    // Taken from the natal chart and used for the flow-year ephemeris as well, so both lists are
    // in the same notation.
    const QString word = coordinateWord(source);

    if (asText(member(basic, "chart_type")) == QStringLiteral("lingfan")) {
        const Json &lingfan = strictMap(source, "lingfan");
        // An absent `results` leaves the section out, while an empty one keeps it, with a line
        // saying that nothing was found.
        if (has(lingfan, "results")) {
            // The returned list is dropped here; _buildLingfan reads it again for itself.
            strictList(lingfan, "results");
            layout->addWidget(_buildLingfan(lingfan));
            layout->addSpacing(sectionGap);
        }
        layout->addWidget(_buildLingfanStarDegrees(planets));
        layout->addSpacing(sectionGap);
        // _buildXiuTable returns null for an empty table, and a null widget must not reach the
        // layout.
        if (QWidget *xiuTable = _buildXiuTable(source))
            layout->addWidget(xiuTable);
        layout->addSpacing(sectionGap);
    }

    layout->addWidget(_buildSection(planets, QStringLiteral("本命星相")));
    layout->addWidget(_buildXingLi(planets, QStringLiteral("星历计算"), word));

    if (liunianChart) {
        const Json &liunianPlanets = strictList(*liunianChart, "liunian_planets");
        // An empty flow-year list adds no headings, where the natal sections are shown even when
        // all their rows are placeholders.
        if (!liunianPlanets.empty()) {
            layout->addSpacing(sectionGap);
            layout->addWidget(_buildSection(liunianPlanets, QStringLiteral("流年星相")));
            layout->addWidget(_buildXingLi(liunianPlanets, QStringLiteral("流年星历计算"), word));
        }
    }
    // Takes up the spare height below the last section, so that a short page stays at the top.
    layout->addStretch(1);
}

QWidget *PanelXiangwei::create(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                               MotionColors motionColors, QWidget *parent)
{
    // The panel is made without a parent and `parent` goes to buildOrErrorView instead. The lambda
    // can capture by reference because it is used within this call, and the arguments are copied
    // into the constructor.
    return buildOrErrorView(
        [&]() -> QWidget * { return new PanelXiangwei(chart, liunianChart, motionColors); }, parent);
}

// ---- Lingfan sections ----

QWidget *PanelXiangwei::_buildLingfan(const Json &lingfan)
{
    using namespace ChartReader;
    const StarChartColors &colors = AppTheme::currentChartColors();
    QVBoxLayout *layout = nullptr;
    // Parented to the panel from the start, because the reads below may throw before the
    // constructor has put the section in its layout.
    QWidget *section = column(&layout, this);
    section->setObjectName(QStringLiteral("LingfanSection"));
    layout->addWidget(heading(QStringLiteral("凌犯")));

    const QString summary = strictText(lingfan, "summary");
    if (!summary.isEmpty()) {
        QLabel *label = textLabel(summary, colors.textMuted, 12);
        label->setObjectName(QStringLiteral("LingfanSummary"));
        label->setWordWrap(true);
        layout->addWidget(label);
    }

    const Json &results = strictList(lingfan, "results");
    // With no hits the section names the stars that were visible instead; the card loop further
    // down then has nothing to do.
    if (results.empty()) {
        QStringList visible;
        for (const Json &star : strictList(lingfan, "visible_stars"))
            visible.append(JsonText::textOf(star));
        QLabel *none = textLabel(QStringLiteral("本次排盘无星体入犯（可见星体：") + visible.join(QStringLiteral("、"))
                                     + QStringLiteral("）"),
                                 colors.textMuted, 12);
        none->setObjectName(QStringLiteral("LingfanNone"));
        none->setWordWrap(true);
        layout->addWidget(none);
    }

    for (const Json &item : results) {
        const Json &result = expectMap(item, QStringLiteral("lingfan.results item"));
        // A missing weight counts as 0 and so gets the lightest mark, ○.
        const WeightMark mark = weightMark(strictInteger(result, "weight", 0));
        const QString verdict = strictText(result, "verdict");
        const QString type = textAt(result, "type");
        // A missing difference reads as 0, so the sentence below stays whole: 经差0° 纬差0分.
        auto diff = [&result](std::string_view key) {
            return has(result, key) ? textAt(result, key) : QStringLiteral("0");
        };

        auto *card = new QFrame(section);
        card->setObjectName(QStringLiteral("LingfanCard"));
        // The selector names the card itself, so the background and radius do not spread to the
        // labels inside it. An alpha of 20, about 8 %, keeps the tint faint under text in the same
        // colour.
        card->setStyleSheet(QStringLiteral("QFrame#LingfanCard { background-color: %1; border: none; border-radius: 6px; }")
                                .arg(css(withAlpha(mark.colour, 20))));
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(3);

        auto *first = new QHBoxLayout;
        first->setSpacing(4);
        QLabel *markLabel = textLabel(mark.mark, mark.colour, 13, QFont::DemiBold);
        markLabel->setObjectName(QStringLiteral("WeightMark"));
        first->addWidget(markLabel);
        first->addWidget(textLabel(type + QStringLiteral("  ") + textAt(result, "star") + QStringLiteral(" → ")
                                       + textAt(result, "target_star"),
                                   mark.colour, 13, QFont::DemiBold));
        first->addStretch(1);
        lines->addLayout(first);

        QLabel *detail = textLabel(textAt(result, "longitude_level") + QStringLiteral("  ") + type + QStringLiteral(" 经差")
                                       + diff("longitude_diff") + QStringLiteral("° 纬差") + diff("latitude_diff_min")
                                       + QStringLiteral("分"),
                                   colors.textSecondary, 12);
        detail->setWordWrap(true);
        lines->addWidget(detail);
        QLabel *verdictLabel = textLabel(verdict, mark.colour, 11);
        verdictLabel->setWordWrap(true);
        lines->addWidget(verdictLabel);
        layout->addWidget(card);
    }
    return section;
}

QWidget *PanelXiangwei::_buildLingfanStarDegrees(const Json &planets)
{
    using namespace ChartReader;
    const StarChartColors &colors = AppTheme::currentChartColors();
    // Points into `planets`, which the constructor's caller keeps alive through the chart until
    // the page is built.
    const PlanetIndex index = indexPlanets(planets);
    QVBoxLayout *layout = nullptr;
    QWidget *section = column(&layout, this);
    section->setObjectName(QStringLiteral("LingfanStarDegrees"));
    layout->addWidget(heading(QStringLiteral("曜星黄经黄纬")));

    for (const Body &body : bodies()) {
        const Json *entry = index.value(body.shortName);
        // Dashes mean that the body is not in the list at all; an entry that is there but lacks a
        // longitude or latitude shows zero instead.
        QString longitude = QStringLiteral("--");
        QString latitude = QStringLiteral("--");
        if (entry) {
            // The longitude may stand under either key, and _buildXingLi accepts the same pair, so
            // the two sections agree on a planet's position.
            longitude = twoDecimals(strictNumber(*entry, {"lon", "longitude"}, 0)) + QStringLiteral("°");
            latitude = latitudeText(strictNumber(*entry, "lat", 0));
        }
        auto *row = new QWidget(section);
        row->setObjectName(QStringLiteral("StarDegreeRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        QLabel *name = textLabel(body.lookupName, AppTheme::starColor(body.lookupName), 13, QFont::DemiBold);
        // The fixed name width and the minimum width of the longitude line up the rows, each of
        // which is a layout of its own and not part of a grid.
        name->setFixedWidth(44);
        line->addWidget(name);
        QLabel *lon = textLabel(QStringLiteral("黄经") + longitude, colors.textSecondary, 13);
        lon->setMinimumWidth(110);
        line->addWidget(lon);
        line->addWidget(textLabel(QStringLiteral("黄纬") + latitude, colors.textSecondary, 13));
        line->addStretch(1);
        layout->addWidget(row);
    }
    return section;
}

QWidget *PanelXiangwei::_buildXiuTable(const Json &chart)
{
    const Json &table = ChartReader::strictList(chart, "xiu_table");
    // Null tells the constructor to add no section; the check comes before the widget is made, so
    // there is nothing to discard.
    if (table.empty())
        return nullptr;
    QVBoxLayout *layout = nullptr;
    QWidget *section = column(&layout, this);
    section->setObjectName(QStringLiteral("XiuTable"));
    layout->addWidget(heading(QStringLiteral("二十八宿距星基点坐标")));

    // A child of the section at once, so that a malformed item halfway through the loop leaves
    // neither the holder nor its labels behind.
    auto *flowHolder = new QWidget(section);
    auto *flow = new FlowLayout(flowHolder, 12, 4);
    for (const Json &item : table) {
        const Json &pair = ChartReader::expectList(item, QStringLiteral("xiu_table item"));
        // Each item is a list with the degree first and the name second. The emptiness test has to
        // come first, since front() on an empty list is not allowed; the number test keeps
        // get<double>() from meeting another type.
        if (pair.empty() || !pair.front().is_number())
            throw MalformedChart(QStringLiteral("\"xiu_table item\" starts with no number"));
        // The name is optional: a list with the degree alone still gets its label, without a name.
        const QString name = pair.size() > 1 ? JsonText::textOf(pair.at(1)) : QString();
        flow->addWidget(textLabel(name + QLatin1Char(' ') + twoDecimals(pair.front().get<double>()) + QStringLiteral("°"),
                                  AppTheme::currentChartColors().textMuted, 11));
    }
    layout->addWidget(flowHolder);
    return section;
}

// ---- Positions and ephemeris ----

QWidget *PanelXiangwei::_th(const QString &text)
{
    FitLabel *label = cellLabel(text, AppTheme::currentChartColors().textMuted, 12, QFont::Medium);
    return label;
}

// Wraps the chips of one status value in a cell that can break onto several lines. A null value
// arrives as the dash chip from statusChips, so absent bodies need no case of their own here.
QWidget *PanelXiangwei::_statusWidgets(const Json &status)
{
    auto *holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("StatusCell"));
    // Ignored keeps the chips' total width from widening the column. The height then follows from
    // the width that the column gets, as fewer chips fit on a line when it is narrow.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    holder->setSizePolicy(policy);
    auto *flow = new FlowLayout(holder, 4, 3);
    flow->setContentsMargins(0, 3, 0, 3);
    for (const Chip &chip : statusChips(status, m_motionColors)) {
        QLabel *label = textLabel(chip.text, chip.colour, 12, QFont::Medium);
        label->setObjectName(QStringLiteral("StatusChip"));
        // The dash keeps the plain label style; the tinted pill is for real status words.
        if (chip.text != QStringLiteral("-")) {
            label->setStyleSheet(QStringLiteral("QLabel#StatusChip { color: %1; background-color: %2;"
                                                " border-radius: 4px; padding: 0px 4px; }")
                                     .arg(css(chip.colour), css(withAlpha(chip.colour, 36))));
        }
        flow->addWidget(label);
    }
    return holder;
}

QWidget *PanelXiangwei::_buildSection(const Json &planets, const QString &title)
{
    using namespace ChartReader;
    const StarChartColors &colors = AppTheme::currentChartColors();
    const PlanetIndex index = indexPlanets(planets);

    QVBoxLayout *layout = nullptr;
    QWidget *section = column(&layout, this);
    section->setObjectName(QStringLiteral("PositionsSection"));
    layout->addWidget(heading(title));

    auto *table = new QWidget(section);
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    // Equals the fixed width of the body labels, and the column has no stretch, so the other three
    // share the remaining width.
    grid->setColumnMinimumWidth(0, 24);
    // 宿位 : 宫位 : 状态 = 1.5 : 1.5 : 2
    grid->setColumnStretch(1, 3);
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(3, 4);

    grid->addWidget(_th(QString()), 0, 0);
    grid->addWidget(_th(QStringLiteral("宿位")), 0, 1);
    grid->addWidget(_th(QStringLiteral("宫位")), 0, 2);
    grid->addWidget(_th(QStringLiteral("状态")), 0, 3);

    // Row 0 holds the headings, so the bodies start at 1 and a row is used for each body, found or
    // not.
    int row = 1;
    for (const Body &body : bodies()) {
        const Json *entry = index.value(body.shortName);
        const QColor labelColour = AppTheme::starColor(body.lookupName);

        FitLabel *name = cellLabel(body.shortName, labelColour, 14, QFont::DemiBold);
        name->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        name->setFixedWidth(24);
        name->setObjectName(QStringLiteral("BodyLabel"));
        grid->addWidget(name, row, 0);

        // A lone dash stands for an absent body. For a present one the name, the degrees if given,
        // and the sign are joined without a space: 角 with 5.678 becomes 角5.68°.
        QString xiu = QStringLiteral("-");
        QString gong = QStringLiteral("-");
        if (entry) {
            xiu = textAt(*entry, "xiu");
            if (has(*entry, "xiu_du"))
                xiu += twoDecimals(strictNumber(*entry, "xiu_du"));
            xiu += QStringLiteral("°");
            gong = textAt(*entry, "gong");
            if (has(*entry, "gong_du"))
                gong += twoDecimals(strictNumber(*entry, "gong_du"));
            gong += QStringLiteral("°");
        }
        FitLabel *xiuLabel = cellLabel(xiu, withAlpha(labelColour, 180), 13);
        xiuLabel->setObjectName(QStringLiteral("XiuCell"));
        grid->addWidget(xiuLabel, row, 1);
        FitLabel *gongLabel = cellLabel(gong, colors.textSecondary, 13);
        gongLabel->setObjectName(QStringLiteral("GongCell"));
        grid->addWidget(gongLabel, row, 2);
        // A default Json is null, which statusChips turns into the dash, matching the dashes in
        // the two cells before it.
        grid->addWidget(entry ? _statusWidgets(member(*entry, "status")) : _statusWidgets(Json()), row, 3);
        ++row;
    }
    layout->addWidget(table);
    return section;
}

QWidget *PanelXiangwei::_buildXingLi(const Json &planets, const QString &title, const QString &word)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    const PlanetIndex index = indexPlanets(planets);

    QVBoxLayout *layout = nullptr;
    QWidget *section = column(&layout, this);
    section->setObjectName(QStringLiteral("EphemerisSection"));
    layout->addSpacing(12);
    layout->addWidget(heading(title));

    for (const Body &body : bodies()) {
        const Json *entry = index.value(body.shortName);
        QString coordinate = coordinatePlaceholder();
        if (entry) {
            const double longitude = ChartReader::strictNumber(*entry, {"lon", "longitude"}, 0);
            // The same stored longitude is only written differently: 45.5 reads 03h02'00" after 赤经
            // and 045°30'00" after 黄经. No conversion between the two coordinate systems takes
            // place here.
            coordinate = word == QStringLiteral("赤经") ? _degToHMS(longitude) : _degToDMS(longitude);
        }
        auto *row = new QWidget(section);
        row->setObjectName(QStringLiteral("EphemerisRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        QLabel *label = textLabel(body.ephemerisLabel + QStringLiteral("："), AppTheme::starColor(body.lookupName), 13);
        // Every label has this width, so the values start at the same place although each row has
        // its own layout.
        label->setFixedWidth(52);
        line->addWidget(label);
        QLabel *value = textLabel(word + coordinate, colors.textSecondary, 13);
        value->setObjectName(QStringLiteral("EphemerisValue"));
        line->addWidget(value);
        line->addStretch(1);
        layout->addWidget(row);
    }
    return section;
}
