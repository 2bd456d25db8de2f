/*
 * Shows dialogs without a nested event loop and hands their answers to coroutines. In a message
 * dialog a button click records its result and accepts the dialog; the finished signal then passes
 * that result, or -1 for a dismissal, to resolve(), which emits it once. The awaiting function
 * keeps the receiving object in its own frame and connects it before opening the dialog, so the
 * answer outlives the dialog. The confirm variant builds on the general one, and openDialog() does
 * the same for a ready-made dialog.
 */
#include "ui/dialogs.h"

#include "ui/outcome.h"

#include <QCoroSignal>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace DialogsDetail {

class MessageDialog : public QDialog
{
    Q_OBJECT

public:
    MessageDialog(QWidget *parent, const QString &title, const QString &content,
                  const QList<DialogAction> &actions, bool dismissible, QWidget *body)
        : QDialog(parent)
        , m_dismissible(dismissible)
    {
        setObjectName(QStringLiteral("MessageDialog"));
        // Closing the dialog deletes it, so nothing may use the pointer once the answer is in.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        setMinimumWidth(400);
        setMaximumWidth(560);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);

        auto *titleLabel = new QLabel(title, this);
        titleLabel->setObjectName(QStringLiteral("MessageDialogTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setWordWrap(true);
        QFont titleFont = titleLabel->font();
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
        titleFont.setBold(true);
        titleLabel->setFont(titleFont);
        // A hidden label takes no space in the layout, so an empty title leaves no gap.
        titleLabel->setVisible(!title.isEmpty());
        column->addWidget(titleLabel);

        auto *contentLabel = new QLabel(content, this);
        contentLabel->setObjectName(QStringLiteral("MessageDialogContent"));
        contentLabel->setTextFormat(Qt::PlainText);
        contentLabel->setWordWrap(true);
        contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        contentLabel->setVisible(!content.isEmpty());
        column->addWidget(contentLabel);
        // Adding the body to the layout makes it a child of the dialog, so it is deleted with it.
        if (body)
            column->addWidget(body);

        column->addSpacing(4);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addStretch(1);
        QPushButton *focus = nullptr;
        for (const DialogAction &action : actions) {
            QString text = action.label;
            // An ampersand in a label is shown as written, not taken as a shortcut marker.
            auto *button = new QPushButton(text.replace(QLatin1Char('&'), QStringLiteral("&&")), this);
            button->setObjectName(QStringLiteral("MessageDialogAction"));
            button->setMinimumWidth(80);
            button->setProperty("destructive", action.destructive);
            // If several actions are primary, the last of them becomes the default button and the
            // focus candidate.
            if (action.primary) {
                button->setDefault(true);
                focus = button;
            }
            // The lambda keeps its own copy of the number, since the action belongs to a list that
            // the dialog does not own.
            const int result = action.result;
            connect(button, &QPushButton::clicked, this, [this, result] { choose(result); });
            row->addWidget(button);
        }
        column->addLayout(row);
        // A body with a field takes the focus first (its focus proxy decides which field).
        if (body && body->focusPolicy() != Qt::NoFocus)
            body->setFocus();
        else if (focus)
            focus->setFocus();

        // QDialog's own result code is Accepted whichever button was clicked, so the recorded
        // choice is used instead. It is empty after a rejection, which gives -1.
        connect(this, &QDialog::finished, this, [this] { resolve(m_choice.value_or(-1)); });
    }

    ~MessageDialog() override
    {
        // Torn down unanswered, e.g. with its parent window.
        resolve(-1);
    }

    // When the dialog is not dismissible the request is dropped and it stays open. The action
    // buttons are unaffected, as they close it through accept().
    void reject() override
    {
        // Esc and the window's close button both end up here.
        if (m_dismissible)
            QDialog::reject();
    }

Q_SIGNALS:
    void resolved(int result);

private:
    void choose(int result)
    {
        // Stored before accept(), which emits finished, whose handler reads it.
        m_choice = result;
        accept();
    }

    void resolve(int result)
    {
        if (m_resolved)
            return;
        // Raised before emitting, so the destructor's call after an answer, or one made during the
        // signal, emits nothing more.
        m_resolved = true;
        Q_EMIT resolved(result);
    }

    bool m_dismissible;
    bool m_resolved = false;
    std::optional<int> m_choice;
};

} // namespace DialogsDetail

QCoro::Task<int> showMessageDialog(QWidget *parent, QString title, QString content,
                                   QList<DialogAction> actions, bool dismissible, QWidget *body)
{
    // A dialog that can be neither dismissed nor answered would leave the user no way to end the
    // wait.
    Q_ASSERT(dismissible || !actions.isEmpty());
    Outcome outcome;
    auto *dialog = new DialogsDetail::MessageDialog(parent, title, content, actions, dismissible, body);
    QObject::connect(dialog, &DialogsDetail::MessageDialog::resolved, &outcome,
                     &Outcome::settle);
    // open() returns at once; the waiting happens in the co_await, while the running event loop
    // carries on.
    dialog->open();
    const int chosen = co_await qCoro(&outcome, &Outcome::settled);
    co_return chosen;
}

QCoro::Task<bool> showConfirmDialog(QWidget *parent, QString title, QString content,
                                    QString confirmLabel, QString cancelLabel)
{
    constexpr int cancel = 0;
    constexpr int confirm = 1;
    // Built apart from the co_await: GCC 12 rejects a braced list inside an awaited call
    // ("array used as initializer").
    QList<DialogAction> actions;
    actions.append(DialogAction{std::move(cancelLabel), cancel});
    actions.append(DialogAction{std::move(confirmLabel), confirm, true});
    const int result = co_await showMessageDialog(parent, std::move(title), std::move(content),
                                                  std::move(actions));
    // Cancel gives 0 and a dismissal gives -1, so just the confirm button yields true.
    co_return result == confirm;
}

QCoro::Task<int> openDialog(QDialog *dialog)
{
    Outcome outcome;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, &outcome, &Outcome::settle);
    // A dialog deleted while open, for instance with its parent, need not emit finished; its
    // destruction then ends the wait as Rejected. The outcome is also the connection's context, so
    // the captured reference is not used after the frame is gone.
    QObject::connect(dialog, &QObject::destroyed, &outcome,
                     [&outcome] { outcome.settle(QDialog::Rejected); });
    dialog->open();
    co_return co_await qCoro(&outcome, &Outcome::settled);
}

#include "dialogs.moc"
