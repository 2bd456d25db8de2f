/*
 * Builds the portrait title bar from child widgets and paints the expand tab and home button by
 * hand. One house outline serves twice: rendered into an icon for the title bar's button, and
 * drawn straight onto HomeButton at each repaint. The paint methods read the current theme
 * whenever they run, whereas the title bar's icon and version colour are taken once, in its
 * constructor. Clicks leave as signals for the owner to act on.
 */
#include "workspace/workspace_chrome.h"

#include "build_config.h"
#include "theme/app_theme.h"
#include "ui/focus_ring.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

// A house outline filling `box`: roof, walls and a door.
void drawHome(QPainter &painter, const QRectF &box, const QColor &colour)
{
    const double w = box.width();
    const double h = box.height();
    QPainterPath path;
    // The outline runs from the roof's peak down the left side, round the door and up the right;
    // closeSubpath adds the last roof slope. The door is a notch, so it stays unpainted: in a 40 ×
    // 40 box it spans x 16.8 to 23.2, from y 25.6 down to the floor at 35.2.
    path.moveTo(box.left() + 0.5 * w, box.top() + 0.12 * h);
    path.lineTo(box.left() + 0.1 * w, box.top() + 0.48 * h);
    path.lineTo(box.left() + 0.22 * w, box.top() + 0.48 * h);
    path.lineTo(box.left() + 0.22 * w, box.top() + 0.88 * h);
    path.lineTo(box.left() + 0.42 * w, box.top() + 0.88 * h);
    path.lineTo(box.left() + 0.42 * w, box.top() + 0.64 * h);
    path.lineTo(box.left() + 0.58 * w, box.top() + 0.64 * h);
    path.lineTo(box.left() + 0.58 * w, box.top() + 0.88 * h);
    path.lineTo(box.left() + 0.78 * w, box.top() + 0.88 * h);
    path.lineTo(box.left() + 0.78 * w, box.top() + 0.48 * h);
    path.lineTo(box.left() + 0.9 * w, box.top() + 0.48 * h);
    path.closeSubpath();
    painter.fillPath(path, colour);
}

QIcon homeIcon(const QColor &colour)
{
    QPixmap pixmap(QSize(40, 40));
    // A new pixmap's contents are undefined, so it is cleared before the house is drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawHome(painter, QRectF(0, 0, 40, 40), colour);
    return QIcon(pixmap);
}

} // namespace

WorkspaceTitleBar::WorkspaceTitleBar(QWidget *parent)
    : QWidget(parent)
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *home = new QPushButton(homeIcon(theme.primary), QStringLiteral("首页"), this);
    home->setFlat(true);
    home->setCursor(Qt::PointingHandCursor);
    home->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(home, &QPushButton::clicked, this, &WorkspaceTitleBar::homeTapped);

    auto *title = new QLabel(QStringLiteral("琼枢手记"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *version = new QLabel(QStringLiteral("v") + QLatin1String(BuildConfig::clientVersion), this);
    QFont versionFont = version->font();
    versionFont.setPixelSize(11);
    version->setFont(versionFont);
    QPalette hint = version->palette();
    hint.setColor(QPalette::WindowText, theme.hint);
    version->setPalette(hint);

    auto *row = new QHBoxLayout(this);
    m_row = row;
    // The bottom margin of 1 keeps the children off the row where paintEvent draws the divider.
    row->setContentsMargins(4, 0, 8, 1);
    row->addWidget(home);
    row->addStretch(1);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(version, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Balances the home button so that the title stays centred.
    m_trailing = new QWidget(this);
    m_trailing->setFixedWidth(home->sizeHint().width());
    row->addWidget(m_trailing);
}

// `widget` must not be the one already in place, since that one is deleted here. The old minimum
// width is handed on first, so the floor set by the constructor survives repeated calls.
void WorkspaceTitleBar::setTrailing(QWidget *widget)
{
    // As wide as 首页 at least, so that the title stays centred while the pair is hidden.
    widget->setMinimumWidth(m_trailing->minimumWidth());
    // The layout hands back the item that held the old widget; it is ours to delete.
    delete m_row->replaceWidget(m_trailing, widget);
    delete m_trailing;
    m_trailing = widget;
}

void WorkspaceTitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeData &theme = AppTheme::currentTheme();
    painter.fillRect(rect(), theme.pageBackground);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), theme.divider);
}

TapArea::TapArea(QWidget *parent)
    : QWidget(parent)
{
}

void TapArea::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget where the press began, so the pointer may have left by
    // then; such a release is no tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

DrawnButton::DrawnButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setToolTip(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

ExpandTab::ExpandTab(QWidget *parent)
    : DrawnButton(QStringLiteral("展开"), parent)
{
}

void ExpandTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = AppTheme::currentTheme();
    const QRectF box = QRectF(rect()).adjusted(3, 3, 0, -3);
    QPainterPath tab;
    // The tab runs 12 past the right edge, more than its corner radius of 10, so the widget cuts
    // off the right corners and that side looks straight. The 3 left free on the other sides holds
    // the shadow's shift of 1.5.
    tab.addRoundedRect(box.adjusted(0, 0, 12, 0), 10, 10);
    painter.fillPath(tab.translated(-1.5, 1.5), QColor(0, 0, 0, 50));
    painter.fillPath(tab, theme.surface);
    QPen chevron(theme.primary, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(chevron);
    const QPointF centre = box.center();
    painter.drawPolyline(QList<QPointF>{centre + QPointF(3, -7), centre + QPointF(-3, 0),
                                        centre + QPointF(3, 7)});
    FocusRing::paint(painter, *this, box.adjusted(0, 0, 12, 0), 10, theme.focusRing);
}

HomeButton::HomeButton(QWidget *parent)
    : DrawnButton(QStringLiteral("首页"), parent)
{
}

void HomeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemeData &theme = AppTheme::currentTheme();
    // At 36 × 36 the inset of 7 leaves a 22 × 22 house.
    drawHome(painter, QRectF(rect()).adjusted(7, 7, -7, -7), theme.hint);
    FocusRing::paint(painter, *this, rect(), 8, theme.focusRing);
}
