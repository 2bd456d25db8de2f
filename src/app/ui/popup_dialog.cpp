#include "ui/popup_dialog.h"

#include "theme/app_theme.h"
#include "ui/panel_parts.h"

#include <QDialog>
#include <QScreen>

void openTapOutsideDialog(QDialog *dialog, QWidget *anchor)
{
    // A popup window closes itself on a press outside it.
    dialog->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    const ThemeData &theme = AppTheme::currentTheme();
    dialog->setObjectName(dialog->objectName().isEmpty() ? QStringLiteral("TapOutsideDialog")
                                                         : dialog->objectName());
    dialog->setStyleSheet(dialog->styleSheet()
                          + QStringLiteral("QDialog#%1 { background: %2; border: 1px solid %3;"
                                           " border-radius: 12px; }")
                                .arg(dialog->objectName(), PanelParts::css(theme.surface),
                                     PanelParts::css(theme.divider)));
    dialog->adjustSize();
    const QWidget *window = anchor->window();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    QSize size = dialog->size();
    size = size.boundedTo(QSize(std::max(200, frame.width() - 16), std::max(160, frame.height() - 16)));
    dialog->resize(size);
    dialog->move(frame.center() - QPoint(size.width() / 2, size.height() / 2));
    dialog->open();
}
