/*
 * Lays out the summary page as a copy button, a thin rule and a scrolling report, and copies the
 * plain-text form of the same data. The constructor stores the shared maps and then calls build,
 * which renders the cards once from them. Each click starts _copy, which composes its text anew
 * from those maps rather than from the widgets on screen. Both paths read the chart through
 * mapOrEmpty, so a null chart gives a report on an empty map.
 */
#include "panels/panel_summary.h"

#include "platform/clipboard.h"
#include "theme/app_theme.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/platform.h"
#include "panels/report_cards.h"
#include "panels/report_text.h"
#include "panels/report_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const Json &mapOrEmpty(const std::shared_ptr<const Json> &map)
{
    // Static so that the returned reference outlives the call; both branches below are const
    // lvalues, so the chart is not copied either.
    static const Json empty = Json::object();
    return map ? *map : empty;
}

// Two overlapping sheets, the usual sign for "copy".
QIcon copyIcon(const QColor &color)
{
    // 36 pixels at a ratio of 2 make 18 logical units, the icon size that build sets on the
    // button; change the two together.
    constexpr int size = 36; // drawn at twice the shown size so it stays sharp on dense screens
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 3.2);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(4, 4, 19, 22), 3.5, 3.5);
    painter.setBrush(color);
    // Drawn second and filled, so it covers the corner of the outlined sheet behind it.
    painter.drawRoundedRect(QRectF(13, 11, 19, 22), 3.5, 3.5);
    painter.end();
    // Set only after painting: the coordinates above are raw pixels, and a ratio set earlier would
    // make the painter scale them by two.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

PanelSummary::PanelSummary(std::shared_ptr<const Json> chart,
                           std::shared_ptr<const Json> liunianChart, Json birth, QWidget *parent,
                           Clock &clock)
    : QWidget(parent)
    , m_chart(std::move(chart))
    , m_liunianChart(std::move(liunianChart))
    , m_birth(std::move(birth))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("PanelSummary"));
    // Must come after the members are set, since the report is built from them here.
    build();
}

void PanelSummary::build()
{
    const StarChartColors &colors = AppTheme::currentChartColors();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("PanelSummaryBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 10, 16, 10);
    auto *copy = new QPushButton(QStringLiteral("一键复制"));
    copy->setObjectName(QStringLiteral("PanelSummaryCopy"));
    copy->setIcon(copyIcon(AppTheme::themeFor(themeNotifier().value()).buttonForeground));
    copy->setIconSize(QSize(18, 18));
    copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    copy->setCursor(Qt::PointingHandCursor);
    copy->setAutoDefault(false);
    // The application's raised buttons are tall; the bar only needs a comfortable strip.
    copy->setStyleSheet(QStringLiteral("QPushButton { padding: 10px 16px; font-weight: 600; }"));
    barLayout->addWidget(copy);
    layout->addWidget(bar);

    auto *divider = new QFrame;
    divider->setObjectName(QStringLiteral("PanelSummaryDivider"));
    divider->setFixedHeight(1);
    QColor rule = colors.lineColor;
    // Quarters the opacity the theme gives, so an opaque line colour ends at 0.25. HexArgb carries
    // that alpha into the style sheet, where the plain colour name would drop it.
    rule.setAlphaF(rule.alphaF() * 0.25f);
    divider->setStyleSheet(
        QStringLiteral("background-color: %1; border: none;").arg(rule.name(QColor::HexArgb)));
    layout->addWidget(divider);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("PanelSummaryScroll"));
    scroll->setAccessibleName(QStringLiteral("总览"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(new VudezidReport::SummaryReportView(
        VudezidReport::buildSummaryReport(mapOrEmpty(m_chart), m_liunianChart.get(), m_birth),
        colors));
    layout->addWidget(scroll, 1);

    // A click starts its own copy even while an earlier one is still under way.
    connect(copy, &QPushButton::clicked, this, [this] { Async::runDetached(_copy()); });
}

QCoro::Task<void> PanelSummary::_copy()
{
    const QString text = VudezidReport::buildPlainTextReport(mapOrEmpty(m_chart),
                                                             m_liunianChart.get(), m_birth);
    // The clipboard plug-in has written the text when it returns, so the panel that started
    // the copy is still here to say so.
    Platform::plugin<Clipboard>().setText(text);
    const QPointer<SnackBar> message = SnackBar::show(this, QStringLiteral("已复制完整排盘数据到剪贴板"));
    if (message) {
        SnackBar *bar = message.data();
        // The lambda holds the bar alone, so the dismissal two seconds later does not touch the
        // panel.
        m_clock.singleShot(messageDuration, bar, [bar] { bar->dismiss(); });
    }
    co_return;
}
