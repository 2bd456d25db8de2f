/*
 * Builds a push button whose face is a layout of child labels instead of its own text, and colours
 * it in one routine that runs at construction, after a theme change and when the tile is enabled
 * or disabled. The labels let the mouse through, so the button underneath handles hover and
 * presses. Only the theme role of the accent is stored; the colour itself is looked up afresh on
 * each run.
 */
#include "ui/action_tile.h"

#include "ui/panel_parts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The label has no parent yet; the tile's layout adopts it. Plain text format shows any markup in
// the string as typed.
QLabel *passiveLabel(const QString &text, int pixelSize, bool semiBold)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    if (semiBold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    // Presses go to the tile underneath.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// By style sheet: the tile's own style sheet re-polishes its children, which drops a palette
// colour set on them.
void setTextColour(QLabel *label, const QColor &colour)
{
    label->setStyleSheet(QStringLiteral("color: %1;").arg(PanelParts::css(colour)));
}

} // namespace

ActionTile::ActionTile(IconDrawing icon, const QString &title, const QString &subtitle, ThemeFollower::Role accent,
                       QWidget *parent)
    : QPushButton(parent)
    , m_drawIcon(icon)
    , m_accent(accent)
    , m_icon(new QLabel)
    , m_title(passiveLabel(title, 15, true))
    , m_subtitle(passiveLabel(subtitle, 12, false))
{
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon->setFixedSize(24, 24);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(16);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_title);
    text->addWidget(m_subtitle);
    row->addLayout(text, 1);

    restyle();
    ThemeFollower::follow(this, [this] { restyle(); });
}

QSize ActionTile::sizeHint() const
{
    // The button's own text is empty, so QPushButton's hint would leave no room for the labels.
    return layout()->sizeHint();
}

QSize ActionTile::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void ActionTile::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Setting the style sheet in restyle() can send further change events here, but not
    // EnabledChange, so this does not recurse.
    if (event->type() == QEvent::EnabledChange)
        restyle();
}

void ActionTile::restyle()
{
    const ThemeData &theme = AppTheme::currentTheme();
    // A disabled tile fades its content as the design system fades disabled text.
    const double opacity = isEnabled() ? 1.0 : 0.38;
    const QColor accent = AppTheme::withAlpha(theme.*m_accent, opacity);
    // A pixmap has its colour baked in, so the icon is drawn anew for each accent.
    m_icon->setPixmap(m_drawIcon(accent).pixmap(24, 24));
    setTextColour(m_title, accent);
    setTextColour(m_subtitle, AppTheme::withAlpha(theme.hint, opacity));
    const QColor hover = AppTheme::withAlpha(theme.*m_accent, 0.08);
    const QColor pressed = AppTheme::withAlpha(theme.*m_accent, 0.16);
    // A pressed tile is normally hovered too, and both rules weigh the same, so the pressed one
    // has to come after the hover one to win.
    setStyleSheet(QStringLiteral("QPushButton { background-color: transparent; border: 1px solid transparent;"
                                 " border-radius: 8px; padding: 0; }"
                                 " QPushButton:hover { background-color: %1; }"
                                 " QPushButton:pressed { background-color: %2; }")
                      .arg(PanelParts::css(hover), PanelParts::css(pressed))
                  + AppTheme::focusRule(QStringLiteral("QPushButton"), theme));
}
