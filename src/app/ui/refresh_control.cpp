#include "ui/refresh_control.h"

#include <QShortcut>
#include <QStyle>
#include <QToolButton>

QToolButton *makeRefreshControl(QWidget *panel, std::function<void()> reload)
{
    auto *button = new QToolButton(panel);
    button->setObjectName(QStringLiteral("RefreshButton"));
    button->setText(QStringLiteral("刷新"));
    button->setAccessibleName(QStringLiteral("刷新"));
    button->setToolTip(QStringLiteral("刷新 (F5)"));
    button->setIcon(panel->style()->standardIcon(QStyle::SP_BrowserReload));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    QObject::connect(button, &QToolButton::clicked, panel, reload);
    // Not only while the list has the focus: after a click on its tab the focus is still there.
    // A hidden panel's key does not count, so the pages of one stack do not compete for it.
    auto *key = new QShortcut(QKeySequence::Refresh, panel);
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, panel, std::move(reload));
    return button;
}
