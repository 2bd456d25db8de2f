#include "ui/popup_dialog.h"

#include "theme/app_theme.h"
#include "ui/panel_parts.h"

#include <QApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// Closes its dialog on a press anywhere outside it and keeps that press from the widget below,
// as a popup does. The dialog is a window of its own rather than a popup, because a screen
// reader does not see popup windows.
class OutsidePressCloser : public QObject
{
public:
    explicit OutsidePressCloser(QDialog *dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
            return false;
        if (!m_dialog->isVisible() || belongsToDialog(watched))
            return false;
        // A press reaches the window first, then its widget; either one is the first heard.
        if (!watched->isWidgetType() && !qobject_cast<QWindow *>(watched))
            return false;
        m_dialog->reject();
        return true;
    }

private:
    // The dialog, its widgets, and the windows it opened itself (a menu, a list of choices).
    bool belongsToDialog(QObject *object) const
    {
        if (auto *window = qobject_cast<QWindow *>(object)) {
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->windowHandle() == window)
                    return belongsToDialog(top);
            return false;
        }
        for (QObject *at = object; at; at = at->parent())
            if (at == m_dialog)
                return true;
        return false;
    }

    QDialog *m_dialog;
};

} // namespace

void openTapOutsideDialog(QDialog *dialog, QWidget *anchor)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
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
    // The dialog's window takes the activation and the keys, and a screen reader follows the
    // focus in; the focus is handed back by hand when it closes.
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
    // A dialog of text alone takes the focus itself, so that a reader reads it on opening.
    if (!dialog->focusWidget())
        dialog->setFocus(Qt::PopupFocusReason);
    // Not modal: a modal dialog's window would never hear of the press outside it that closes it.
    new OutsidePressCloser(dialog);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
