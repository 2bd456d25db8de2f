#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

class QDialog;
class QWidget;

// Awaitable modal dialogs: each opens without a nested event loop and yields the user's choice.

struct DialogAction
{
    QString label;
    int result;
    bool primary = false;
    // An action that cannot be undone (a deletion) is drawn in the theme's error colour.
    bool destructive = false;
};

// Shows a window-modal message with the actions as buttons in the given order. Yields the
// chosen action's result, or -1 when the dialog is dismissed (Esc, the close button, or its
// parent going away). A dialog that is not dismissible closes only through an action.
// `body` (a field, a box of text) stands under the content and is owned by the dialog.
QCoro::Task<int> showMessageDialog(QWidget *parent, QString title, QString content,
                                   QList<DialogAction> actions, bool dismissible = true,
                                   QWidget *body = nullptr);

// Yields true only when the confirm button was pressed.
QCoro::Task<bool> showConfirmDialog(QWidget *parent, QString title, QString content,
                                    QString confirmLabel,
                                    QString cancelLabel = QStringLiteral("取消"));

// Opens a dialog of the caller's own (window-modal, without a nested event loop) and yields its
// result code; QDialog::Rejected when it goes away unanswered, e.g. with its parent. The
// dialog is deleted once it has closed.
QCoro::Task<int> openDialog(QDialog *dialog);
