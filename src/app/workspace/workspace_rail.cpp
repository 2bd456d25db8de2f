#include "workspace/workspace_rail.h"

#include "theme/app_theme.h"
#include "ui/checkable.h"
#include "ui/fit_label.h"
#include "ui/focus_ring.h"
#include "ui/panel_parts.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int labelPixelSize = 13;
constexpr qreal cornerRadius = 8;
constexpr int buttonSpacing = 6;
// Room around the floating strip for its shadow, on every side but the window's edge.
constexpr int shadowSpread = 6;
constexpr qreal stripRadius = 12;
constexpr int toggleHeight = 52;
constexpr qreal dotRadius = 3;
constexpr qreal dotGap = 4;

QFont labelFont(const QFont &base, bool bold)
{
    QFont font = base;
    font.setPixelSize(labelPixelSize);
    font.setBold(bold);
    return font;
}

// A rounded box; a border is drawn half a pixel in, so that its 1-pixel line stays sharp.
void paintBox(QPainter &painter, const QRect &rect, const QColor &fill, const QColor &border)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect), cornerRadius, cornerRadius);
    }
}

} // namespace

RailButton::RailButton(const QString &key, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(new FitLabel(label, this))
{
    setObjectName(key);
    setText(label);
    setFixedHeight(boxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(m_label);
}

void RailButton::setLabel(const QString &label)
{
    setText(label);
    m_label->setText(label);
}

void RailButton::setLook(Look look, const ThemeData &theme)
{
    switch (look) {
    case Look::Selected:
        m_fill = theme.primary;
        m_border = QColor();
        m_label->setColor(Qt::white);
        break;
    case Look::Highlighted:
        m_fill = AppTheme::withAlpha(theme.primary, 0.12);
        m_border = theme.primary;
        m_label->setColor(theme.primary);
        break;
    case Look::Plain:
        m_fill = QColor();
        m_border = theme.divider;
        m_label->setColor(theme.hint);
        break;
    }
    m_focusRing = theme.focusRing;
    m_label->setFont(labelFont(font(), look != Look::Plain));
    update();
}

void RailButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), m_fill, m_border);
    FocusRing::paint(painter, *this, rect(), cornerRadius, m_focusRing);
}

RailModeToggle::RailModeToggle(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("modeToggle"));
    setText(QStringLiteral("本命 流年"));
    // Checked is 流年: a screen reader tells the mode in force by the state it reads.
    setCheckable(true);
    setAccessibleName(QStringLiteral("流年"));
    setAccessibleDescription(QStringLiteral("选中为流年，未选中为本命"));
    setFixedHeight(toggleHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void RailModeToggle::setState(bool isLiunian, const ThemeData &theme)
{
    setChecked(isLiunian);
    m_active = theme.secondary;
    m_dimmed = theme.hint;
    m_border = theme.divider;
    m_focusRing = theme.focusRing;
    update();
}

void RailModeToggle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), QColor(), m_border);
    FocusRing::paint(painter, *this, rect(), cornerRadius, m_focusRing);

    const QFont bold = labelFont(font(), true);
    const QString words[2] = {QStringLiteral("本命"), QStringLiteral("流年")};
    // Both words start at the same place, the dot's room kept free before the inactive one,
    // so the switch does not jitter when the mode flips.
    const qreal textWidth = std::max(QFontMetricsF(bold).horizontalAdvance(words[0]),
                                     QFontMetricsF(bold).horizontalAdvance(words[1]));
    const qreal groupWidth = 2 * dotRadius + dotGap + textWidth;
    const qreal room = width() - 4;
    const qreal scale = groupWidth > room ? room / groupWidth : 1;

    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale, scale);
    const qreal left = -groupWidth / 2;
    const qreal rowHeight = (height() - 8) / 2.0 / scale;
    for (int row = 0; row < 2; ++row) {
        const bool active = (row == 1) == isChecked();
        const QRectF line(left, (row - 1) * rowHeight, groupWidth, rowHeight);
        if (active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(activeDot));
            painter.drawEllipse(QPointF(left + dotRadius, line.center().y()), dotRadius, dotRadius);
        }
        painter.setFont(labelFont(font(), active));
        painter.setPen(active ? m_active : m_dimmed);
        painter.drawText(line.adjusted(2 * dotRadius + dotGap, 0, 0, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, words[row]);
    }
}

WorkspaceRail::WorkspaceRail(QWidget *parent)
    : QWidget(parent)
    , m_outer(new QVBoxLayout(this))
{
    setFixedWidth(railWidth);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim bar where the buttons do not all fit: it shows that the rail scrolls, and leaves
    // the buttons their width.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollBar = scroll->verticalScrollBar();
    m_scrollBar->setObjectName(QStringLiteral("RailScrollBar"));
    // Tab goes from button to button and brings each into view, so the column itself is no stop,
    // and needs no frame kept ready for a focus ring: the frame would steal the room the buttons
    // were measured for, and a bar would show with nothing to scroll.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    m_outer->addWidget(scroll);

    m_column = new QWidget(scroll);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(4, 8, 4, 8);
    column->setSpacing(buttonSpacing);
    scroll->setWidget(m_column);
    // After setWidget, which turns the fill on: the strip or the page shows through.
    m_column->setAutoFillBackground(false);

    m_modeToggle = new RailModeToggle(m_column);
    Checkable::bind(
        m_modeToggle, this, [this] { return m_model.isLiunian; },
        [this](bool) {
            Q_EMIT modeToggleTapped();
            // The workspace may keep the mode: the switch shows the one in force.
            m_modeToggle->setChecked(m_model.isLiunian);
        });
    column->addWidget(m_modeToggle);

    const char *pages[][2] = {
        {"birth", "排盘"}, {"sizhu", "四柱"},    {"huayao", "化曜"}, {"xiangwei", "相位"},
        {"piduan", "批断"}, {"archives", "星案"}, {"anli", "命库"},  {"summary", "总览"},
    };
    for (const auto &page : pages)
        m_pageButtons.append(addButton(QString::fromUtf8(page[0]), QString::fromUtf8(page[1])));
    m_review = addButton(QStringLiteral("admin_review"), QStringLiteral("审核"));
    m_pageButtons.append(m_review);

    m_account = new RailButton(QStringLiteral("profile"), QString(), m_column);
    connect(m_account, &QAbstractButton::clicked, this, &WorkspaceRail::accountTapped);
    column->addWidget(m_account);

    m_pageButtons.append(addButton(QStringLiteral("settings"), QStringLiteral("设置")));
    m_pageButtons.append(addButton(QStringLiteral("about"), QStringLiteral("关于")));

    m_collapse = new RailButton(QStringLiteral("collapse"), QString(), m_column);
    connect(m_collapse, &QAbstractButton::clicked, this, &WorkspaceRail::collapseTapped);
    column->addWidget(m_collapse);
    column->addStretch(1);

    setModel(Model{});
}

RailButton *WorkspaceRail::addButton(const QString &key, const QString &label)
{
    auto *button = new RailButton(key, label, m_column);
    connect(button, &QAbstractButton::clicked, this, [this, key] { Q_EMIT panelSelected(key); });
    m_column->layout()->addWidget(button);
    return button;
}

void WorkspaceRail::setModel(const Model &model)
{
    m_model = model;
    m_theme = &AppTheme::currentTheme();
    const ThemeData &theme = *m_theme;

    m_modeToggle->setVisible(model.hasChart);
    m_modeToggle->setState(model.isLiunian, theme);
    for (RailButton *button : std::as_const(m_pageButtons)) {
        button->setLook(button->objectName() == model.selectedPanel ? RailButton::Look::Selected
                                                                   : RailButton::Look::Plain,
                        theme);
    }
    m_review->setVisible(model.showReview);
    m_account->setLabel(model.accountLabel);
    m_account->setLook(model.signedIn ? RailButton::Look::Highlighted : RailButton::Look::Plain, theme);
    m_collapse->setVisible(model.hasChart);
    m_collapse->setLabel(model.collapsed ? QStringLiteral("<") : QStringLiteral(">"));
    m_collapse->setAccessibleName(model.collapsed ? QStringLiteral("展开面板") : QStringLiteral("收起面板"));
    m_collapse->setLook(RailButton::Look::Plain, theme);
    m_scrollBar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 4px; margin: 0; background: transparent; border: none; }"
                       " QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                       " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(PanelParts::css(theme.hint)));

    if (model.collapsed)
        m_outer->setContentsMargins(shadowSpread, shadowSpread, 0, shadowSpread);
    else
        m_outer->setContentsMargins(0, 0, 1, 0); // the divider line's column
    update();
}

QWidget *WorkspaceRail::modeToggle() const
{
    return m_modeToggle;
}

int WorkspaceRail::preferredHeight() const
{
    const QMargins margins = m_outer->contentsMargins();
    return margins.top() + m_column->sizeHint().height() + margins.bottom();
}

void WorkspaceRail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_model.collapsed) {
        painter.fillRect(QRect(width() - 1, 0, 1, height()), m_theme->divider);
        return;
    }

    // The strip runs on past the window's edge, so only its left corners show rounded.
    const QRectF strip = QRectF(rect()).adjusted(shadowSpread, shadowSpread, stripRadius, -shadowSpread);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Rings laid one inside the other darken towards the strip: a soft shadow, a little lower
    // than the strip as if lit from above.
    painter.setBrush(QColor(0, 0, 0, 10));
    for (int ring = shadowSpread; ring >= 1; --ring) {
        const QRectF spread = strip.adjusted(-ring, -ring, ring, ring).translated(0, 1);
        painter.drawRoundedRect(spread, stripRadius + ring, stripRadius + ring);
    }
    painter.setBrush(m_theme->surface);
    painter.drawRoundedRect(strip, stripRadius, stripRadius);
}
