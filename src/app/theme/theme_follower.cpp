/*
 * Each helper ends in a connection to the notifier's changed() with the view as its context, so
 * destroying the view drops the callback and the raw pointer it captured.
 */
#include "theme/theme_follower.h"

#include <QWidget>

namespace ThemeFollower {

void follow(QObject *owner, std::function<void()> restyle)
{
    QObject::connect(&themeNotifier(), &ThemeNotifier::changed, owner, std::move(restyle));
}

void styleSheet(QWidget *widget, std::function<QString(const ThemeData &)> sheet)
{
    const auto apply = [widget, sheet = std::move(sheet)] { widget->setStyleSheet(sheet(AppTheme::currentTheme())); };
    apply();
    follow(widget, apply);
}

void paletteColour(QWidget *widget, QPalette::ColorRole target, Role role)
{
    // Starts from the widget's present palette, so its other roles keep their colours.
    const auto apply = [widget, target, role] {
        QPalette palette = widget->palette();
        palette.setColor(target, AppTheme::currentTheme().*role);
        widget->setPalette(palette);
    };
    apply();
    follow(widget, apply);
}

} // namespace ThemeFollower
