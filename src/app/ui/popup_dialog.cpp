#include "ui/popup_dialog.h"

#include "theme/app_theme.h"
#include "ui/panel_parts.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>

#include <algorithm>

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
    const QRect area(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    dialog->resize(dialog->size().boundedTo(
        QSize(std::max(200, area.width() - 16), std::max(160, area.height() - 16))));
    // A dialog that cannot shrink into the anchor still stays inside the window.
    const QWidget *window = anchor->window();
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QSize size = dialog->size();
    const QPoint centred = area.center() - QPoint(size.width() / 2, size.height() / 2);
    dialog->move(std::clamp(centred.x(), frame.left(), std::max(frame.left(), frame.right() + 1 - size.width())),
                 std::clamp(centred.y(), frame.top(), std::max(frame.top(), frame.bottom() + 1 - size.height())));
    // Keys go to an open popup, so the focus goes with them: a screen reader follows it in. The
    // popup's window takes the activation on some platforms, so the focus is handed back by hand.
    if (QWidget *before = QApplication::focusWidget(); before && !dialog->isAncestorOf(before)) {
        QObject::connect(dialog, &QDialog::finished, before, [before] {
            before->activateWindow();
            before->setFocus(Qt::PopupFocusReason);
        });
    }
    if (!dialog->focusWidget()) {
        for (QWidget *next = dialog->nextInFocusChain(); next != dialog; next = next->nextInFocusChain()) {
            if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisibleTo(dialog)) {
                next->setFocus(Qt::PopupFocusReason);
                break;
            }
        }
    }
    dialog->open();
}
