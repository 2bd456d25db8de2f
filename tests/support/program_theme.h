#pragma once

// The palette and style sheet of the theme in force on the whole program, as the application's
// root sets them before any view hears of a theme change. Made after the platform, gone before it.

#include "theme/app_theme.h"

#include <QApplication>
#include <QObject>
#include <QPalette>

class ProgramTheme
{
public:
    ProgramTheme()
    {
        apply();
        m_follow = QObject::connect(&themeNotifier(), &ThemeNotifier::changed, qApp, &ProgramTheme::apply);
    }
    ~ProgramTheme()
    {
        QObject::disconnect(m_follow);
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    }

private:
    static void apply()
    {
        qApp->setPalette(AppTheme::currentTheme().palette);
        qApp->setStyleSheet(AppTheme::currentTheme().styleSheet);
    }

    QMetaObject::Connection m_follow;
};
