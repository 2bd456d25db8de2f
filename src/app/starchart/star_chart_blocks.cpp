/*
 * Lays out the rows of text in the chart's left corners and fits them around the ring.
 * drawLeftBlocks hands each block to drawInCorner as a callback, which is first given to
 * measureCells for its cell rectangles and then called again to paint. A callback must therefore
 * place the same cells both times and keep no state of its own between calls. The rows read the
 * charts through the paint context and stand relative to its frame edges, so the context must be
 * complete before either block is drawn.
 */
#include "starchart/star_chart_blocks.h"

#include "build_config.h"
#include "chart/chart_reader.h"
#include "chart/chart_words.h"
#include "starchart/star_chart_context.h"
#include "starchart/star_chart_primitives.h"
#include "utils/whole_number.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace CR = ChartReader;

namespace {

// Smaller than this a block would no longer read; it is drawn at this size whatever it covers.
constexpr double minimumScale = 0.5;

// The year in the first four characters of a date text; none when they are no number.
std::optional<int> yearOf(const QString &date)
{
    // left(4) hands back a shorter text whole, so without this test "98" would pass as the year
    // 98.
    if (date.size() < 4)
        return std::nullopt;
    bool ok = false;
    const int year = date.left(4).toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

QString pillarTexts(const Json &bazi, const char *key)
{
    // The four characters are joined without separators, so position alone tells the pillars
    // apart. The stems row and the branches row both come from here, which keeps their order the
    // same.
    QString joined;
    for (const char *pillar : {"nian", "yue", "ri", "shi"})
        joined += CR::text(CR::map(bazi, pillar), key);
    return joined;
}

void drawTopLeft(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const PainterTheme &t = *c.theme;
    const double x = c.frameLeft;
    const double h = StarChartCanvas::_rh();
    double y = c.frameTop - 10;
    const Json &basic = *c.chartBasic;

    QString method = StarChartPaintContext::xiuMethodName(CR::text(basic, "xiu_method"));
    if (method.isEmpty()) {
        // With no known method code the chart type decides, and anything but "sidereal", a missing
        // type included, shows as 回归制.
        method = CR::text(basic, "chart_type") == QLatin1String("sidereal")
            ? QStringLiteral("恒星制")
            : QStringLiteral("回归制");
    }
    // Laid out here for its width, so that the program name can start 6 past its end. The size
    // must match the 18 of the cell drawn next, or the two texts would overlap or drift apart.
    const LaidOutText &name = canvas._tp(method, t.textMuted, 18, std::nullopt);
    canvas._cellL(method, x, 0, y, t.textMuted, 18);
    const QString program = QString::fromUtf8(BuildConfig::displayName) + QStringLiteral(" v")
        + QString::fromUtf8(BuildConfig::clientVersion);
    canvas._cellL(program, x + name.width() + 6, 0, y, t.lineHeavy, 13, 300);
    y += h;

    const QString date = CR::text(basic, "solar_date");
    if (date.size() >= 10) {
        // The date is cut by position, skipping one separator each time: "1990-05-17" becomes
        // 1990年05月17日. A text under ten characters drops the row, and as y then stays put, the
        // rows below move up.
        QString row = date.mid(0, 4) + QStringLiteral("年") + date.mid(5, 2) + QStringLiteral("月")
            + date.mid(8, 2) + QStringLiteral("日");
        const QString time = CR::text(basic, "solar_time");
        if (!time.isEmpty())
            row += QLatin1Char(' ') + time;
        canvas._cellL(row, x, 0, y, t.birthDateText);
        y += h;
    }

    const Json &bazi = CR::map(*c.chart, "bazi");
    const ChartWords::Gender gender = ChartWords::gender(CR::text(basic, "gender"));
    QString stems = pillarTexts(bazi, "gan") + QStringLiteral("  ");
    if (gender == ChartWords::Gender::male)
        stems += QStringLiteral("乾造");
    else if (gender == ChartWords::Gender::female)
        stems += QStringLiteral("坤造");
    canvas._cellL(stems, x, 0, y, t.textSecondary);
    canvas._cellL(pillarTexts(bazi, "zhi"), x, 0, y + h, t.textSecondary);

    int year = c.currentYear;
    QString taiSui;
    QString age;
    const Json *liunian = c.liunianChart;
    // All three conditions must hold. Otherwise the row falls back to the natal chart's values and
    // an age counted from the birth year, even in liunian mode.
    const bool flowYear = !c.natalMode && liunian
        && CR::member(*liunian, "liunian_basic").is_object()
        && CR::member(*liunian, "bottom_left").is_object();
    if (flowYear) {
        year = yearOf(CR::text(CR::map(*liunian, "liunian_basic"), "solar_date"))
                   .value_or(c.currentYear);
        taiSui = CR::text(CR::map(*liunian, "bottom_left"), "tai_sui");
        const std::optional<double> current = CR::optionalNumber(
            CR::map(CR::map(*liunian, "dongwei"), "current"), "age");
        // Fractions are cut off, not rounded: 35.9 shows as 35. With no usable number the age
        // stays empty and 岁 stands alone.
        if (const std::optional<qint64> whole =
                current ? WholeNumber::truncated<qint64>(*current) : std::nullopt)
            age = QString::number(*whole);
    } else {
        taiSui = CR::text(CR::map(*c.chart, "bottom_left"), "tai_sui");
        // The year of birth counts as one: born in 1990 and seen in 2024 gives 2024 - 1990 + 1 =
        // 35. An unreadable birth date takes the current year in its place and gives 1.
        const int birthYear = yearOf(CR::text(*c.workBasic, "solar_date")).value_or(year);
        age = QString::number(year - birthYear + 1);
    }
    canvas._cellL(QString::number(year) + QStringLiteral("年 ") + taiSui + QLatin1Char(' ') + age
                      + QStringLiteral("岁"),
                  x, 0, y + 2 * h, t.textMuted);
}

void drawBottomLeft(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    const Json *values = &CR::map(*c.chart, "bottom_left");
    // Here the liunian chart wins whenever it has the block, whatever the mode, while drawTopLeft
    // also asks for a mode other than natal.
    if (c.liunianChart) {
        const Json &flowYear = CR::member(*c.liunianChart, "bottom_left");
        if (flowYear.is_object())
            values = &flowYear;
    }
    const QStringList dingxing = StarChartPaintContext::dingxingNames(
        CR::member(*c.dongweiBlock, "natal_dingxing"));
    const QString rows[7] = {
        QStringLiteral("大限：") + CR::text(*values, "daxian"),
        QStringLiteral("太岁：") + CR::text(*values, "tai_sui"),
        QStringLiteral("小限：") + CR::text(*values, "xiaoxian"),
        QStringLiteral("月限：") + CR::text(*values, "yuexian"),
        QStringLiteral("飞限：") + CR::text(*values, "feixian"),
        QStringLiteral("顶星：") + dingxing.join(QLatin1Char(' ')),
        CR::text(*values, "chandu"),
    };
    const double h = StarChartCanvas::_rh();
    for (int i = 0; i < 7; ++i) {
        // The seven rows are counted up from the bottom edge. With h = 24 the first stands at
        // frameBottom - 158 and the last at frameBottom - 14. An empty value still keeps its row,
        // so the others hold their places.
        canvas._cellL(rows[i], c.frameLeft, 0, c.frameBottom + 10 - 7 * h + std::round(i * h),
                      c.theme->textSecondary);
    }
}

} // namespace

namespace StarChartBlocks {

void drawLeftBlocks(const StarChartPaintContext &c, StarChartCanvas &canvas)
{
    drawInCorner(c, canvas, Qt::TopLeftCorner, [&] { drawTopLeft(c, canvas); });
    drawInCorner(c, canvas, Qt::BottomLeftCorner, [&] { drawBottomLeft(c, canvas); });
}

void drawInCorner(const StarChartPaintContext &c, StarChartCanvas &canvas, Qt::Corner corner,
                  const std::function<void()> &draw)
{
    const QList<QRectF> cells = canvas.measureCells(draw);
    if (cells.isEmpty())
        return;
    QRectF block;
    for (const QRectF &cell : cells)
        block |= cell;
    // The block's own corner is the fixed point of the shrinking, so its outer edges stay where
    // they were and the space opens on the side facing the ring.
    const QPointF anchor = corner == Qt::TopLeftCorner    ? block.topLeft()
        : corner == Qt::TopRightCorner                    ? block.topRight()
        : corner == Qt::BottomLeftCorner                  ? block.bottomLeft()
                                                          : block.bottomRight();
    // The outer edge of the ring's year labels, and a little air.
    const double keepOut = yearLabelRadius * c.g.R + yearLabelSize / 2 + 4;
    const QPointF centre(c.g.cx, c.g.cy);
    // Clamping the centre into a cell gives the cell's nearest point to it, and a cell that covers
    // the centre gets distance 0. Testing cell by cell, not the whole bounding box, lets short
    // rows sit where a long one would not fit.
    const auto clearAt = [&](double scale) {
        return std::all_of(cells.cbegin(), cells.cend(), [&](const QRectF &cell) {
            const QRectF scaled(anchor + (cell.topLeft() - anchor) * scale, cell.size() * scale);
            const QPointF nearest(std::clamp(centre.x(), scaled.left(), scaled.right()),
                                  std::clamp(centre.y(), scaled.top(), scaled.bottom()));
            return std::hypot(nearest.x() - centre.x(), nearest.y() - centre.y()) >= keepOut;
        });
    };
    // Stops at the first size that clears, so the text stays as large as steps of 0.02 allow.
    double scale = 1;
    while (scale > minimumScale && !clearAt(scale))
        scale -= 0.02;
    if (scale == 1) {
        draw();
        return;
    }
    QPainter &painter = canvas.rc();
    painter.save();
    // Maps each point p to anchor + (p - anchor) * scale, the same mapping clearAt tested. The two
    // must change together, or the painted cells would differ from the measured ones.
    painter.translate(anchor);
    painter.scale(scale, scale);
    painter.translate(-anchor);
    draw();
    painter.restore();
}

} // namespace StarChartBlocks
