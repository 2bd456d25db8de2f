/*
 * Builds labels, style-sheet text and scroll areas that panels put together. The label and scroll
 * helpers return live widgets or layouts, while the style helpers return plain text with the given
 * colours written in, so a caller has to ask for new text when the theme changes.
 */
#include "ui/panel_parts.h"

#include "theme/app_theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace PanelParts {

QLabel *textLabel(const QString &text, const QColor &colour, int pixelSize, int weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *themedLabel(const QString &text, ThemeFollower::Role role, int pixelSize, int weight, QWidget *parent)
{
    // The role is a pointer to a member of the theme, read here for the first colour; the follower
    // then takes the same role for later themes.
    QLabel *label = textLabel(text, AppTheme::currentTheme().*role, pixelSize, weight, parent);
    ThemeFollower::paletteColour(label, QPalette::WindowText, role);
    return label;
}

QString css(const QColor &colour)
{
    // QColor gives all four channels as integers from 0 to 255, so black with alpha 128 becomes
    // "rgba(0, 0, 0, 128)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QString outlinedButtonStyle(const ThemeData &theme)
{
    return QStringLiteral("QPushButton { background: transparent; border: 1px solid %1;"
                          " color: %1; border-radius: 8px; padding: 8px 12px; }"
                          "QPushButton:disabled { border-color: %2; color: %2; }")
               .arg(css(theme.primary), css(theme.hint))
           + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("7px 11px"));
}

QVBoxLayout *scrollingColumn(QWidget *panel, int spacing, const QString &name)
{
    // The panel must not have a layout yet, as a widget accepts only one.
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(panel);
    scroll->setAccessibleName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(spacing);
    // Handed over only once its layout is in place: a layout added to the content after setWidget
    // would leave it unseen. The scroll area owns the content from here on.
    scroll->setWidget(content);
    return column;
}

QScrollArea *transparentScroll(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    makeTransparentScroll(scroll);
    return scroll;
}

void makeTransparentScroll(QScrollArea *scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    // The child steps lead from the area through its viewport to the content and stop there, so
    // the rule does not match widgets deeper inside. Any style sheet set on the area earlier is
    // replaced.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                                         " { background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

} // namespace PanelParts
