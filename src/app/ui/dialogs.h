#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

class QWidget;

// Awaitable modal dialogs: each opens without a nested event loop and yields the user's choice.

struct DialogAction
{
    QString label;
    int result;
    bool primary = false;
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
