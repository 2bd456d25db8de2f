/*
 * Builds the summary report as a column of Qt widgets. The view's constructor walks the item list,
 * and render() picks one builder per item kind; the builders return widgets without a parent,
 * which the column layout then adopts. Texts and colours are taken once, at construction. Most
 * pieces are plain labels in cards, but two work out their own size from the width they get: the
 * planet table, through the scroller around it, and the palace grid, which also chooses one type
 * size for all its hand-painted cells.
 */
#include "panels/report_view.h"

#include "chart/chart_result.h"
#include "theme/app_theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace VudezidReport {
namespace {

// All type sizes are in pixels, as textFont and monospaceFont set them.
constexpr int kSectionTitleSize = 15;
constexpr int kSubTitleSize = 12;
constexpr int kCardTextSize = 13;
constexpr int kChipTextSize = 12;
// Size a palace cell holds until its grid is first resized and sets the fitting one.
constexpr int kPalaceTextSize = 12;
constexpr int kPalaceMaxTextSize = 15;
// Lower end of the search for a fitting size. The shensha line is one pixel smaller than the body,
// so it can go down to 7.
constexpr int kPalaceMinTextSize = 8;
// Shared minimum, so that the value columns of separate cards start at the same place while no
// label is wider than this.
constexpr int kLabelColumnWidth = 76;
// Width divided by height of a palace cell.
constexpr double kPalaceAspect = 1.7;
// Space between cells both across and down; cell width, cell height and grid height all reckon
// with it.
constexpr int kGridGap = 8;

// Rules are drawn in the colour set's line colour at a quarter of its strength.
QColor ruleColor(const StarChartColors &colors)
{
    return AppTheme::withAlpha(colors.lineColor, 0.25);
}

QFont textFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Equal character widths keep the padded degrees of the ming and shen lines under one another.
QFont monospaceFont(int pixelSize)
{
    QFont font;
    font.setFamilies({QStringLiteral("Menlo"), QStringLiteral("Noto Sans Mono CJK SC"),
                      QStringLiteral("DejaVu Sans Mono")});
    // Steers the choice of a substitute when none of the named families is installed.
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(pixelSize);
    return font;
}

QLabel *label(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText); // chart texts come from the backend
    label->setFont(font);
    // HexArgb keeps the colour's alpha, which the default name() would drop. The transparent
    // background lets the card, and the rules that PlanetTable paints beneath its labels, show
    // through.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(color.name(QColor::HexArgb)));
    return label;
}

// The property is set before the frame is first polished; a style sheet does not pick up a
// property changed later until the widget is polished again.
QFrame *card()
{
    auto *frame = new QFrame;
    frame->setProperty("card", true); // the application's style sheet gives cards their look
    frame->setObjectName(QStringLiteral("SummaryCard"));
    return frame;
}

QWidget *sectionTitle(const QString &title, const StarChartColors &colors)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("SummarySectionTitle"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 16, 0, 4);
    layout->setSpacing(8);
    auto *bar = new QFrame;
    bar->setFixedSize(4, 18);
    bar->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 2px;")
                           .arg(colors.textPrimary.name(QColor::HexArgb)));
    layout->addWidget(bar, 0, Qt::AlignVCenter);
    // The stretch gives the title the rest of the row and keeps the bar at the left edge.
    layout->addWidget(label(title, textFont(kSectionTitleSize, true), colors.textPrimary), 1);
    return row;
}

QWidget *subTitle(const QString &title, const StarChartColors &colors)
{
    auto *text = label(title, textFont(kSubTitleSize, true), colors.textSecondary);
    text->setObjectName(QStringLiteral("SummarySubTitle"));
    text->setContentsMargins(2, 6, 0, 0);
    return text;
}

// Serves both the key/value cards and the chip rows; the text size is what tells them apart.
QWidget *rowsCard(const QList<ReportRow> &rows, int textSize, const StarChartColors &colors)
{
    auto *frame = card();
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(12);
    // 13 px rows stand 8 px apart, 12 px rows 6 px.
    grid->setVerticalSpacing(textSize > kChipTextSize ? 8 : 6);
    // Spare width goes to the values, which wrap inside it; the label column keeps its own width.
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < rows.size(); ++i) {
        auto *name = label(rows[i].label, textFont(textSize), colors.textMuted);
        name->setMinimumWidth(kLabelColumnWidth);
        name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *value = label(rows[i].value, textFont(textSize), colors.textPrimary);
        value->setObjectName(QStringLiteral("SummaryValue"));
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, i, 0);
        grid->addWidget(value, i, 1);
    }
    return frame;
}

QWidget *limingBlock(const QStringList &lines, const StarChartColors &colors)
{
    auto *frame = card();
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(4);
    // These lines do not wrap, so the longest one sets the least width of the card.
    for (const QString &line : lines) {
        auto *text = label(line, monospaceFont(kCardTextSize), colors.textPrimary);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(text);
    }
    return frame;
}

// A bordered table whose cells size to their text; the scroller around it takes the overflow.
class PlanetTable : public QWidget
{
public:
    PlanetTable(const QList<PlanetRow> &planets, const StarChartColors &colors)
        : m_rule(ruleColor(colors))
        , m_header(AppTheme::withAlpha(colors.lineColor, 0.08))
    {
        setObjectName(QStringLiteral("SummaryPlanetTable"));
        m_grid = new QGridLayout(this);
        // One pixel on each side is left for the outer border. With no spacing the cells touch, so
        // a single line can part two of them.
        m_grid->setContentsMargins(1, 1, 1, 1);
        m_grid->setSpacing(0);
        const QStringList header{QStringLiteral("星曜"), QStringLiteral("黄经"),
                                 QStringLiteral("宫位"), QStringLiteral("宿度"),
                                 QStringLiteral("状态")};
        for (int c = 0; c < header.size(); ++c)
            addCell(0, c, label(header[c], textFont(kChipTextSize, true), colors.textSecondary));
        for (int r = 0; r < planets.size(); ++r) {
            const PlanetRow &row = planets[r];
            // The colour table is looked up by the short star name, while the cell shows the name
            // as the row gives it.
            addCell(r + 1, 0, label(row.name, textFont(kCardTextSize, true),
                                    AppTheme::starColor(PlanetNames::toShort(row.name))));
            addCell(r + 1, 1, label(row.lon, textFont(kCardTextSize), colors.textPrimary));
            addCell(r + 1, 2,
                    wrapping(label(row.gong, textFont(kCardTextSize), colors.textPrimary)));
            addCell(r + 1, 3, label(row.xiu, textFont(kCardTextSize), colors.textPrimary));
            addCell(r + 1, 4,
                    wrapping(label(row.status, textFont(kCardTextSize), colors.textSecondary)));
        }
        // Width beyond what the texts need goes to the list of states.
        m_grid->setColumnStretch(4, 1);
    }

protected:
    // Paints the header fill, the border and the inner rules behind the labels, which are child
    // widgets and so come out on top.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const int rows = m_grid->rowCount();
        const int columns = m_grid->columnCount();
        if (rows == 0)
            return;
        // The cells' own geometry: the grid's cell rectangles follow its last height-for-width
        // query, not the width the table is laid out at, once cells wrap.
        const auto cell = [this](int row, int column) {
            // Needs an item at every position. The constructor fills all five columns of each row;
            // a row with a gap would give a null item here.
            return m_grid->itemAtPosition(row, column)->geometry();
        };
        const QRect headerRow = cell(0, 0).united(cell(0, columns - 1));
        painter.fillRect(headerRow, m_header);
        painter.setPen(m_rule);
        // A one-pixel outline reaches one pixel past the rectangle's width and height, so a table
        // 100 px wide needs one of 99 to keep its right edge visible.
        const QRect all = rect().adjusted(0, 0, -1, -1);
        painter.drawRect(all);
        // Starts at the second row, since the border already draws the top edge; the columns below
        // do the same on the left.
        for (int r = 1; r < rows; ++r) {
            const int y = cell(r, 0).top();
            painter.drawLine(all.left(), y, all.right(), y);
        }
        for (int c = 1; c < columns; ++c) {
            const int x = cell(0, c).left();
            painter.drawLine(x, all.top(), x, all.bottom());
        }
    }

private:
    // The palace with its degree and the list of states may break onto a second line, so that
    // the table fits a docked panel with every mansion position on one line.
    static QLabel *wrapping(QLabel *cell)
    {
        cell->setWordWrap(true);
        return cell;
    }

    void addCell(int row, int column, QLabel *cell)
    {
        // The padding belongs to the label and not to the layout, so a cell's geometry includes it
        // and the rules drawn at its edge keep clear of the text.
        cell->setContentsMargins(4, 6, 4, 6);
        cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(cell, row, column);
    }

    QGridLayout *m_grid = nullptr;
    QColor m_rule;
    QColor m_header;
};

// Scrolls its content sideways when it is wider than the panel, and is exactly as high as the
// content plus the scroll bar when one shows.
class SidewaysScroller : public QScrollArea
{
public:
    // Takes over the content widget. The content must be set before fitHeight runs, which reads it
    // through widget().
    explicit SidewaysScroller(QWidget *content)
    {
        setObjectName(QStringLiteral("SummarySidewaysScroller"));
        setAccessibleName(QStringLiteral("十一曜星体位置"));
        setFrameShape(QFrame::NoFrame);
        // The content follows the viewport's width but is not squeezed below its minimum; from
        // there on it scrolls.
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        // Has to come after setWidget, which switches this property on for the content.
        content->setAutoFillBackground(false);
        // First height, taken at the content's least width, until a resize brings the real one.
        fitHeight(content->minimumSizeHint().width());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // Changing the height leads to another resize, but at the same width it gives the same
        // height, so the exchange settles.
        fitHeight(event->size().width());
        QScrollArea::resizeEvent(event);
    }

private:
    void fitHeight(int width)
    {
        // The frame holds the focus ring.
        const int frame = 2 * frameWidth();
        // The width the content is really laid out at. Without a frame, a minimum of 400 in a
        // panel of 300 gives 400 and a scroll bar; in a panel of 500 it gives 500 and none.
        const int shownWidth = qMax(widget()->minimumSizeHint().width(), width - frame);
        const bool overflows = shownWidth > width - frame;
        // Wrapped cells make the table taller as it narrows.
        const int height = widget()->hasHeightForWidth() ? widget()->heightForWidth(shownWidth)
                                                         : widget()->sizeHint().height();
        setFixedHeight(height + frame
                       + (overflows ? horizontalScrollBar()->sizeHint().height() : 0));
    }
};

// One palace cell. Its height follows the grid's width, so the grid tells it a type size (15 px
// down to 8 px) at which every cell's five lines fit; the shensha line wraps onto a second line
// and ends in an ellipsis when it is still too long.
class PalaceCellView : public QFrame
{
public:
    PalaceCellView(const PalaceCell &cell, const StarChartColors &colors)
        : m_cell(cell)
        , m_primary(colors.textPrimary)
        , m_secondary(colors.textSecondary)
        , m_muted(colors.textMuted)
    {
        setProperty("card", true); // the application's style sheet gives cards their look
        setObjectName(QStringLiteral("SummaryPalaceCell"));
        // The texts are painted and not held in labels, so this name is how assistive tools get at
        // them.
        setAccessibleName(QStringList{cell.title, cell.ruler, cell.stars, cell.stage, cell.shensha}
                              .join(QLatin1Char('\n')));
    }

    // The largest type size at which the lines fit a cell of `size`; the smallest one when none does.
    int fittingTextSize(const QSize &size) const
    {
        const QRect area = textArea(QRect(QPoint(), size));
        // Tries 15 down to 9; 8 is returned untested, so at that size the lines may still be too
        // high and paintEvent clips them.
        for (int textSize = kPalaceMaxTextSize; textSize > kPalaceMinTextSize; --textSize) {
            // Compares the height of the shensha lines really taken, not the full two, so a cell
            // with a short list may use larger type.
            if (fitFor(textSize, area.width()).height <= area.height())
                return textSize;
        }
        return kPalaceMinTextSize;
    }

    void setTextSize(int textSize)
    {
        if (textSize == m_textSize)
            return;
        m_textSize = textSize;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // Draws the card's background and border before the texts go on top.
        QFrame::paintEvent(event);
        const QRect area = textArea(rect());
        if (area.width() <= 0 || area.height() <= 0)
            return;
        // The same measuring as in fittingTextSize, so what is painted matches what was found to
        // fit.
        const Fit fit = fitFor(m_textSize, area.width());

        QPainter painter(this);
        painter.setClipRect(area);
        // Centred as if the shensha took all its lines, so that the headings of a row line up.
        int y = area.top() + qMax(0, (area.height() - fit.fullHeight) / 2);
        const auto drawLine = [&](const QString &text, const QFont &font, const QColor &color) {
            const QFontMetrics metrics(font);
            painter.setFont(font);
            painter.setPen(color);
            // drawText takes the baseline, so the ascent is added to the line's top. Each line is
            // cut to the area's width here, which is also what puts the ellipsis on the second
            // shensha line.
            painter.drawText(QPoint(area.left(), y + metrics.ascent()),
                             metrics.elidedText(text, Qt::ElideRight, area.width()));
            y += metrics.lineSpacing() + fit.gap;
        };
        drawLine(m_cell.title, fit.title, m_primary);
        drawLine(m_cell.ruler, fit.body, m_secondary);
        drawLine(m_cell.stars, fit.body, m_secondary);
        drawLine(m_cell.stage, fit.body, m_secondary);
        const QStringList shensha = wrapped(m_cell.shensha, fit.small, area.width());
        for (const QString &line : shensha)
            drawLine(line, fit.small, m_muted);
    }

private:
    // Fonts, gap and heights for one type size at one width.
    struct Fit
    {
        QFont title;
        QFont body;
        QFont small;
        int gap = 0;
        int height = 0;
        int fullHeight = 0; // with every shensha line taken
    };

    // Limit for wrapped() and the line count behind fullHeight, so both change together.
    static constexpr int kShenshaLines = 2;

    Fit fitFor(int size, int width) const
    {
        // Size 12 gives a 13 px bold title, 12 px body, 11 px shensha and gaps of 3; below 11 the
        // gaps shrink to 1.
        Fit fit{textFont(size + 1, true), textFont(size), textFont(size - 1), size >= 11 ? 3 : 1, 0};
        const int shenshaLines = int(wrapped(m_cell.shensha, fit.small, width).size());
        // Title, three body lines and the shensha lines, with one gap between neighbours: two
        // shensha lines make six lines and 3 + 2 gaps.
        const auto heightWith = [&fit](int lines) {
            return QFontMetrics(fit.title).lineSpacing() + 3 * QFontMetrics(fit.body).lineSpacing()
                + lines * QFontMetrics(fit.small).lineSpacing() + (3 + lines) * fit.gap;
        };
        fit.height = heightWith(shenshaLines);
        fit.fullHeight = heightWith(kShenshaLines);
        return fit;
    }

    // The text broken into at most two lines of `width`, the second cut with an ellipsis.
    static QStringList wrapped(const QString &text, const QFont &font, int width)
    {
        QStringList lines;
        QTextLayout layout(text, font);
        QTextOption option;
        // Breaks inside a word when no word boundary fits, so a long run without blanks still
        // wraps.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (lines.size() < kShenshaLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The line has no length until its width is set, so this must come before textLength()
            // is read.
            line.setLineWidth(width);
            const bool last = lines.size() == kShenshaLines - 1;
            // The last line takes all the remaining text and not just what fits. With 50
            // characters and 20 to a line the result is 0–19 and 20–49, and the painter shortens
            // the second.
            lines << (last ? text.mid(line.textStart()) : text.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        return lines;
    }

    // Leaves 10 px at the sides and 6 above and below: a cell of 276 by 162 has 256 by 150 for
    // text.
    static QRect textArea(const QRect &cell) { return cell.adjusted(10, 6, -10, -6); }

    PalaceCell m_cell;
    int m_textSize = kPalaceTextSize;
    QColor m_primary;
    QColor m_secondary;
    QColor m_muted;
};

// Two columns of cells, each 1.7 times as wide as high.
class PalaceGrid : public QWidget
{
public:
    // The cells are children without a layout; resizeEvent places them by hand.
    PalaceGrid(const QList<PalaceCell> &cells, const StarChartColors &colors)
    {
        setObjectName(QStringLiteral("SummaryPalaceGrid"));
        for (const PalaceCell &cell : cells) {
            auto *widget = new PalaceCellView(cell, colors);
            widget->setParent(this);
            m_cells.append(widget);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tells the layout around the grid to ask heightForWidth, because the cells keep their
        // proportions.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        // Rounds up, so an odd last cell gets a row of its own. Twelve cells at a width of 560
        // take 6 × 162 + 5 × 8 = 1012.
        const int rows = int((m_cells.size() + 1) / 2);
        if (rows == 0)
            return 0;
        return rows * cellHeight(width) + (rows - 1) * kGridGap;
    }

    QSize sizeHint() const override { return {560, heightForWidth(560)}; }
    QSize minimumSizeHint() const override { return {240, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // Must stay the same whole-number division as in cellHeight. An odd width leaves one pixel
        // free at the right.
        const int cellWidth = (width() - kGridGap) / 2;
        const int height = cellHeight(width());
        // One type size for the whole grid, so that no cell looks smaller than its neighbours.
        int textSize = kPalaceMaxTextSize;
        // The cell with the most to show decides the size for all of them.
        for (const PalaceCellView *cell : std::as_const(m_cells))
            textSize = qMin(textSize, cell->fittingTextSize(QSize(cellWidth, height)));
        for (PalaceCellView *cell : std::as_const(m_cells))
            cell->setTextSize(textSize);
        for (int i = 0; i < m_cells.size(); ++i) {
            const int column = i % 2;
            const int row = i / 2;
            // Filled row by row: at a width of 560 the cell at index 5 goes to column 1, row 2, at
            // x 284 and y 340.
            m_cells[i]->setGeometry(column * (cellWidth + kGridGap), row * (height + kGridGap),
                                    cellWidth, height);
        }
    }

private:
    // Used both for the height asked of the layout and for placing the cells; if the two differed,
    // the last row would be cut off or leave a gap. A width of 560 gives 276 / 1.7, rounded to
    // 162.
    static int cellHeight(int width)
    {
        return int(std::lround(((width - kGridGap) / 2) / kPalaceAspect));
    }

    // The grid owns the cells as their parent; this list keeps their order.
    QList<PalaceCellView *> m_cells;
};

} // namespace

SummaryReportView::SummaryReportView(const QList<SummaryItem> &items,
                                     const StarChartColors &colors, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SummaryReportView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 4, 16, 24);
    layout->setSpacing(8);
    for (const SummaryItem &item : items)
        layout->addWidget(render(item, colors));
    // Takes up spare height, so that a short report stays at the top.
    layout->addStretch();
}

QWidget *SummaryReportView::render(const SummaryItem &item, const StarChartColors &colors)
{
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a builder.
    switch (item.kind) {
    case SummaryItem::Kind::sectionTitle:
        return sectionTitle(item.title, colors);
    case SummaryItem::Kind::subTitle:
        return subTitle(item.title, colors);
    case SummaryItem::Kind::kvCard:
        return rowsCard(item.rows, kCardTextSize, colors);
    case SummaryItem::Kind::chipRows:
        return rowsCard(item.rows, kChipTextSize, colors);
    case SummaryItem::Kind::limingBlock:
        return limingBlock(item.lines, colors);
    case SummaryItem::Kind::planetTable:
        return new SidewaysScroller(new PlanetTable(item.planets, colors));
    case SummaryItem::Kind::palaceGrid:
        return new PalaceGrid(item.palaces, colors);
    }
    // Reached for a value outside the listed kinds; an empty widget still gives the layout
    // something to add.
    return new QWidget;
}

} // namespace VudezidReport
