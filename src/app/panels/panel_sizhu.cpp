/*
 * Turns chart JSON into a single scrolling column of read-only rows. The constructor picks the
 * source map, reads its blocks and appends widgets to m_column in screen order, while static
 * helpers turn blocks into text and return nothing when the row should be left out. Whether a
 * non-empty bazi_full block came along decides the layout: without it the pillars, luck periods
 * and flow year are drawn here, with it BaziFullCards is appended instead. Reading problems
 * surface as exceptions, so callers that want an error view go through create().
 */
#include "panels/panel_sizhu.h"

#include "chart/chart_reader.h"
#include "chart/chart_words.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/error_view.h"
#include "ui/fit_label.h"
#include "utils/whole_number.h"
#include "panels/panel_sizhu_cards.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <array>
#include <cmath>

using PanelParts::css;
using PanelParts::textLabel;

namespace {

// Also the left-to-right order of the columns: pillars and nayins are both collected by walking
// this array.
constexpr std::array<const char *, 4> pillarKeys{"nian", "yue", "ri", "shi"};
// Rows are separate widgets with separate layouts, so only this shared fixed width makes their
// values start at the same x.
constexpr int rowLabelWidth = 44;

const Json &emptyMap()
{
    // Static because the constructor keeps references to the result and to what it reads from it;
    // a local object would leave them dangling.
    static const Json value = Json::object();
    return value;
}

QString textAt(const Json &map, std::string_view key)
{
    return JsonText::textOf(ChartReader::member(map, key));
}

// Whole numbers as integers: an age of 3 reads 3年 whether the backend sent 3 or 3.0.
QString numberText(double value)
{
    // 3.0 gives "3" through this branch, while 2.5 has no exact integer and goes to realText.
    if (const std::optional<qint64> whole = WholeNumber::exact<qint64>(value))
        return QString::number(*whole);
    return JsonText::realText(value);
}

// `basic` when the chart has one; a chart without it carries the basic keys at its top level.
const Json &basicOf(const Json &source)
{
    // A missing and a null `basic` are treated alike and fall back to the source itself. Something
    // present that is no map goes to expectMap, which gets the key's name for its error.
    const Json &basic = ChartReader::member(source, "basic");
    return basic.is_null() ? source : ChartReader::expectMap(basic, QStringLiteral("basic"));
}

} // namespace

QString PanelSizhu::_fmtYmd(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    // The count of parts is the only test of the format. An empty text splits into one empty part
    // and so comes back unchanged.
    if (parts.size() != 3)
        return text;
    // Going through an integer drops the leading zero, "03" to "3". A part that is no integer is
    // kept as it came, so "2001-xx-05" reads 2001年xx月5日.
    auto number = [](const QString &part) {
        bool ok = false;
        const int value = part.toInt(&ok);
        return ok ? QString::number(value) : part;
    };
    return parts.at(0) + QStringLiteral("年") + number(parts.at(1)) + QStringLiteral("月") + number(parts.at(2))
        + QStringLiteral("日");
}

// Joins the age at which the limit ends with its date. With 3 years, 4 months and the date
// 2004-07-01 the result is "3年4个月  出限 2004-07-01".
std::optional<QString> PanelSizhu::childLimitText(const Json &dongwei)
{
    using namespace ChartReader;
    if (!has(dongwei, "chuxian_year"))
        return std::nullopt;
    // The separate year count wins. Failing that, the fractional age is cut to whole years, 3.6 to
    // 3, and with neither the count stays 0. Months are read from their own key and are not
    // derived from that fraction.
    double years = 0;
    if (has(dongwei, "chuxian_age_years"))
        years = strictNumber(dongwei, "chuxian_age_years");
    else if (has(dongwei, "chuxian_age"))
        years = std::floor(strictNumber(dongwei, "chuxian_age"));
    const double months = strictNumber(dongwei, "chuxian_age_months", 0);

    QString value;
    // A count of zero is dropped together with its unit, so 0 years and 5 months read 5个月 and not
    // 0年5个月.
    if (years > 0)
        value += numberText(years) + QStringLiteral("年");
    if (months > 0)
        value += numberText(months) + QStringLiteral("个月");
    value += QStringLiteral("  出限 ");
    // The year is a fallback that is known to be present, since the method has already returned
    // without it.
    value += has(dongwei, "chuxian_date") ? textAt(dongwei, "chuxian_date") : textAt(dongwei, "chuxian_year");
    return value;
}

std::optional<QString> PanelSizhu::qiyunText(const Json &dayun)
{
    using ChartReader::has;
    // The date is demanded although this text does not contain it: the constructor prints it in
    // the 交运 row whenever this method returns a value.
    if (!has(dayun, "qiyun_years") || !has(dayun, "qiyun_date"))
        return std::nullopt;
    // A missing month or day count reads as none of them.
    auto count = [&dayun](std::string_view key) {
        return has(dayun, key) ? textAt(dayun, key) : QStringLiteral("0");
    };
    // With 3 years, no month count and 12 days this reads 周岁：3岁0个月12天. Unlike in childLimitText,
    // zero counts stay visible.
    return QStringLiteral("周岁：") + textAt(dayun, "qiyun_years") + QStringLiteral("岁") + count("qiyun_months")
        + QStringLiteral("个月") + count("qiyun_days") + QStringLiteral("天");
}

QString PanelSizhu::dayunAgeText(const Json &startAge)
{
    // The field width of 2 is a minimum, not a limit: 3 becomes 03岁, 12 stays 12岁 and 103 would
    // keep its three digits.
    const qint64 age = ChartReader::asInteger(startAge, 0);
    return QStringLiteral("%1").arg(age, 2, 10, QLatin1Char('0')) + QStringLiteral("岁");
}

PanelSizhu::PanelSizhu(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> natalChart,
                       std::shared_ptr<const Json> liunianChart, std::shared_ptr<const Json> baziFull,
                       QWidget *parent)
    : QWidget(parent)
{
    using namespace ChartReader;
    setObjectName(QStringLiteral("PanelSizhu"));

    // The natal chart wins over the displayed one, and with neither the empty map stands in. The
    // references taken below point into this JSON, which the shared pointers among the parameters
    // keep alive until the constructor ends.
    const Json &source = natalChart ? *natalChart : chart ? *chart : emptyMap();
    const Json &basic = basicOf(source);
    const Json &bazi = strictMap(source, "bazi");
    const Json &jieqi = strictMap(source, "jieqi");
    const Json &dongwei = strictMap(source, "dongwei");
    const Json &dayun = strictMap(source, "dayun");
    // An empty block counts as no block. This flag must steer the pillar, luck-period and
    // flow-year sections together with the cards, or the same data would appear twice or not at
    // all.
    const bool hasBaziFull = baziFull && !expectMap(*baziFull, QStringLiteral("bazi_full")).empty();

    const StarChartColors &colors = AppTheme::currentChartColors();

    m_column = PanelParts::scrollingColumn(this, 6, QStringLiteral("四柱"));

    m_column->addWidget(textLabel(QStringLiteral("四柱"), colors.textPrimary, 18, QFont::Bold));
    m_column->addSpacing(4);

    // Solar terms around the birth.
    const Json &prev = strictMap(jieqi, "prev");
    const Json &next = strictMap(jieqi, "next");
    // One neighbouring term is enough for the row; the other one's name and date then have nothing
    // to show.
    if (!prev.empty() || !next.empty()) {
        m_column->addWidget(_row(QStringLiteral("节气"), textAt(prev, "name") + QLatin1Char(' ') + textAt(prev, "date")
                                                          + QStringLiteral("  ") + textAt(next, "name")
                                                          + QLatin1Char(' ') + textAt(next, "date")));
    }

    const QString solarDate = textAt(basic, "solar_date");
    const QString trueSolarTime = textAt(basic, "true_solar_time");
    // The true solar time is only an addition to the solar date and gets no row of its own when
    // the date is empty.
    if (!solarDate.isEmpty()) {
        m_column->addWidget(_row(QStringLiteral("阳历"),
                                 trueSolarTime.isEmpty() ? solarDate
                                                         : solarDate + QStringLiteral("  真太阳时 ") + trueSolarTime));
    }

    // Only a non-empty text counts; a lunar date of another kind is as good as none.
    auto nonEmptyText = [&basic](std::string_view key) {
        const Json &value = member(basic, key);
        return value.is_string() ? JsonText::textOf(value) : QString();
    };
    // The ready-made display text is preferred; lunar_date is consulted only when that one is
    // missing, empty or not a string.
    QString lunar = nonEmptyText("lunar_display");
    if (lunar.isEmpty())
        lunar = nonEmptyText("lunar_date");
    if (!lunar.isEmpty())
        m_column->addWidget(_row(QStringLiteral("农历"), lunar));

    if (!hasBaziFull) {
        QStringList pillars;
        QStringList nayins;
        bool anyPillar = false;
        // An incomplete pillar still appends its texts, so both lists keep four entries and later
        // pillars stay in their columns.
        for (const char *key : pillarKeys) {
            const Json &pillar = strictMap(bazi, key);
            pillars.append(textAt(pillar, "gan") + textAt(pillar, "zhi"));
            nayins.append(textAt(pillar, "nayin"));
            // Stem and branch are one character each, so a length of 2 means that both are there.
            // One complete pillar is enough to show the whole section.
            anyPillar = anyPillar || pillars.last().size() >= 2;
        }
        if (anyPillar) {
            // Only a gender recognised as female gives 坤造; an absent or unknown one falls to 乾造.
            const bool female = ChartWords::gender(textAt(basic, "gender")) == ChartWords::Gender::female;
            QLabel *mark = textLabel(female ? QStringLiteral("坤造") : QStringLiteral("乾造"),
                                     colors.textSecondary, 13, QFont::Medium);
            mark->setObjectName(QStringLiteral("QianKun"));
            m_column->addSpacing(6);
            m_column->addWidget(mark);
            QWidget *pillarRow = _bzRow(pillars, colors.textPrimary, 24);
            pillarRow->setObjectName(QStringLiteral("Pillars"));
            m_column->addWidget(pillarRow);
            // Built by the same method and from as many texts as the pillar row, so that each
            // nayin stands under its pillar.
            QWidget *nayinRow = _bzRow(nayins, colors.textSecondary, 12);
            nayinRow->setObjectName(QStringLiteral("Nayins"));
            m_column->addWidget(nayinRow);
        }
    }

    if (const std::optional<QString> childLimit = childLimitText(dongwei)) {
        m_column->addWidget(divider());
        m_column->addWidget(_row(QStringLiteral("童限"), *childLimit));
    }

    if (const std::optional<QString> qiyun = qiyunText(dayun)) {
        m_column->addWidget(_row(QStringLiteral("起运"), *qiyun));
        m_column->addWidget(_row(QStringLiteral("交运"), _fmtYmd(textAt(dayun, "qiyun_date"))));
    }

    if (!hasBaziFull) {
        const Json &list = strictList(dayun, "list");
        if (!list.empty()) {
            m_column->addWidget(divider());
            m_column->addWidget(_dayunCard(list, textAt(dayun, "direction")));
        }

        // A null liunianChart yields the empty map, so the block below, which dereferences the
        // pointer again, runs only when there is a chart.
        const Json &liunianBazi = liunianChart ? strictMap(*liunianChart, "liunian_bazi") : emptyMap();
        if (!liunianBazi.empty()) {
            const Json &liunianBasic = strictMap(*liunianChart, "liunian_basic");
            m_column->addWidget(divider());
            QLabel *heading = textLabel(QStringLiteral("流年 (") + textAt(liunianBasic, "tai_sui") + QStringLiteral(")"),
                                        colors.textSecondary, 14, QFont::DemiBold);
            heading->setObjectName(QStringLiteral("LiunianHeading"));
            m_column->addWidget(heading);

            const Json &nian = strictMap(liunianBazi, "nian");
            const QString nianGan = textAt(nian, "gan");
            const QString nianZhi = textAt(nian, "zhi");
            // Year and day need both stem and branch before they are shown. The month has only a
            // branch in this block, stored directly under yue_zhi.
            if (!nianGan.isEmpty() && !nianZhi.isEmpty())
                m_column->addWidget(_row(QStringLiteral("年"), nianGan + nianZhi + QStringLiteral("  ") + textAt(nian, "nayin")));
            const QString yueZhi = textAt(liunianBazi, "yue_zhi");
            if (!yueZhi.isEmpty())
                m_column->addWidget(_row(QStringLiteral("月"), yueZhi));
            const Json &ri = strictMap(liunianBazi, "ri");
            const QString riGan = textAt(ri, "gan");
            const QString riZhi = textAt(ri, "zhi");
            if (!riGan.isEmpty() && !riZhi.isEmpty())
                m_column->addWidget(_row(QStringLiteral("日"), riGan + riZhi));
        }
    }

    if (hasBaziFull) {
        m_column->addWidget(divider());
        // A malformed block costs the cards only; the rows above stay readable.
        QWidget *cards = BaziFullCards::create(baziFull, m_column->parentWidget());
        // Standing in for a tall table, the error view should read as a block, not a line.
        if (qobject_cast<ErrorView *>(cards))
            cards->setMinimumHeight(160);
        m_column->addWidget(cards);
    }
    // Takes up the spare height, so that a short chart stays packed at the top instead of
    // spreading its rows.
    m_column->addStretch(1);
}

QWidget *PanelSizhu::create(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> natalChart,
                            std::shared_ptr<const Json> liunianChart, std::shared_ptr<const Json> baziFull,
                            QWidget *parent)
{
    // A constructor that throws leaves no panel to return, so construction is handed over as a
    // callable and the parent is passed separately, for whichever widget results.
    return buildOrErrorView(
        [&]() -> QWidget * { return new PanelSizhu(chart, natalChart, liunianChart, baziFull); }, parent);
}

QWidget *PanelSizhu::_row(const QString &label, const QString &value)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("SizhuRow"));
    // All rows share one object name; the property tells them apart for anyone searching the
    // widget tree.
    row->setProperty("label", label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);

    QLabel *labelText = textLabel(label, colors.textSecondary, 13);
    labelText->setFixedWidth(rowLabelWidth);
    // Top alignment keeps the label level with the first line of a value that wraps onto several.
    labelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(labelText);

    QLabel *valueText = textLabel(value, colors.textPrimary, 13);
    valueText->setObjectName(QStringLiteral("RowValue"));
    valueText->setWordWrap(true);
    valueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(valueText, 1);
    return row;
}

QWidget *PanelSizhu::_bzRow(const QStringList &texts, const QColor &colour, int size)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString &text : texts) {
        auto *cell = new FitLabel(text);
        QFont font = cell->font();
        font.setPixelSize(size);
        cell->setFont(font);
        cell->setColor(colour);
        // Ignoring the text's own width leaves the equal stretch factors to divide the row, so a
        // long nayin cannot widen its column and push the others out of line.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Must follow setFont, because the size hint is measured with the cell's current font.
        cell->setFixedHeight(cell->sizeHint().height() + 6);
        layout->addWidget(cell, 1);
    }
    return row;
}

QWidget *PanelSizhu::_dayunCard(const Json &entries, const QString &direction)
{
    const StarChartColors &colors = AppTheme::currentChartColors();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("DayunCard"));
    // The selector names the card, so the background and radius do not spread to the labels inside
    // it.
    card->setStyleSheet(QStringLiteral("QFrame#DayunCard { background-color: %1; border: none; border-radius: 10px; }")
                            .arg(css(palette().color(QPalette::AlternateBase))));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addWidget(textLabel(QStringLiteral("大运 (") + direction + QStringLiteral(")"), colors.textMuted, 12));

    for (const Json &item : entries) {
        // One entry that is not a map raises an exception here and so fails the whole tab, not
        // just its own line.
        const Json &entry = ChartReader::expectMap(item, QStringLiteral("dayun.list item"));
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("DayunLine"));
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        lineLayout->setSpacing(8);
        QLabel *age = textLabel(dayunAgeText(ChartReader::member(entry, "start_age")), colors.textMuted, 12);
        // The fixed width lines up the 干支 texts from one line to the next, whatever the number of
        // digits in the age.
        age->setFixedWidth(48);
        lineLayout->addWidget(age);
        lineLayout->addWidget(textLabel(textAt(entry, "ganzhi"), colors.textPrimary, 15));
        lineLayout->addStretch(1);
        lineLayout->addWidget(textLabel(textAt(entry, "year"), colors.textMuted, 11));
        layout->addWidget(line);
    }
    return card;
}

QWidget *PanelSizhu::divider()
{
    QColor colour = AppTheme::currentChartColors().lineColor;
    // Scales the theme's own transparency instead of replacing it: an alpha of 0.8 becomes 0.2.
    colour.setAlphaF(colour.alphaF() * 0.25f);
    auto *line = new QFrame;
    line->setObjectName(QStringLiteral("Divider"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame#Divider { background-color: %1; border: none; }").arg(css(colour)));
    // The gap above and below comes from this wrapper's margins; the line itself is fixed at one
    // pixel and has no room for them.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->addWidget(line);
    return holder;
}
