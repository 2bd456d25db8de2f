#include "ui/refresh_control.h"

#include "theme/app_theme.h"
#include "theme/theme_follower.h"
#include "ui/panel_parts.h"
#include "workspace/line_icons.h"

#include <QShortcut>
#include <QToolButton>

namespace {

// Outlined like the filter chips beside it in the case library, with the design's own arrows,
// in the colours of the theme in force.
void restyle(QToolButton *button)
{
    const ThemeData &theme = AppTheme::currentTheme();
    button->setIcon(LineIcons::update(theme.primary));
    button->setStyleSheet(QStringLiteral("QToolButton { background-color: transparent; color: %1;"
                                         " border: 1px solid %2; border-radius: 8px; padding: 4px 10px; }"
                                         " QToolButton:hover { background-color: %3; }")
                              .arg(PanelParts::css(theme.onSurface), PanelParts::css(theme.fieldOutline),
                                   PanelParts::css(AppTheme::withAlpha(theme.primary, 0.12)))
                          + AppTheme::focusRule(QStringLiteral("QToolButton"), theme,
                                                QStringLiteral("3px 9px")));
}

} // namespace

QToolButton *makeRefreshControl(QWidget *panel, std::function<void()> reload)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(QStringLiteral("RefreshButton"));
    button->setText(QStringLiteral("刷新"));
    button->setAccessibleName(QStringLiteral("刷新"));
    button->setToolTip(QStringLiteral("刷新 (F5)"));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    restyle(button);
    ThemeFollower::follow(button, [button] { restyle(button); });
    QObject::connect(button, &QToolButton::clicked, panel, reload);
    // Not only while the list has the focus: after a click on its tab the focus is still there.
    // A hidden panel's key does not count, so the pages of one stack do not compete for it.
    auto *key = new QShortcut(QKeySequence::Refresh, panel);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, panel, std::move(reload));
    return button;
}
