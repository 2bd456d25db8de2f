/*
 * Works the message and confirm dialogs by mouse and keyboard and checks what their coroutines
 * yield. A test starts a coroutine, polls until the dialog is visible among the top-level widgets,
 * acts on it, and polls again for the answer. In most tests the answer lands in an optional on the
 * test's stack, where empty means that the dialog is still waiting. Each test gets a fresh parent
 * window, and cleanup fails if a dialog is still open afterwards.
 */
#include "support/test_suite.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <optional>

namespace {

// Coroutines that keep what the dialog yielded where the test can look at it.
QCoro::Task<void> recordMessage(QWidget *parent, QList<DialogAction> actions, bool dismissible,
                                std::optional<int> *out)
{
    // Nothing is written to `out` until the dialog has answered, which keeps "no answer yet" apart
    // from answers of 0 or -1. The target must outlive the coroutine.
    const int chosen = co_await showMessageDialog(parent, QStringLiteral("删除图表"),
                                                  QStringLiteral("删除后无法恢复。"), std::move(actions),
                                                  dismissible);
    *out = chosen;
}

// No cancel label is passed, so the tests find the cancel button by the dialog's own default, 取消.
QCoro::Task<void> recordConfirm(QWidget *parent, std::optional<bool> *out)
{
    const bool confirmed = co_await showConfirmDialog(parent, QStringLiteral("退出登录"),
                                                      QStringLiteral("确定要退出吗？"), QStringLiteral("退出"));
    *out = confirmed;
}

// A dialog is a window of its own even when it has a parent, hence the search among top-level
// widgets. Hidden ones are passed over, so a closed dialog still waiting for deletion counts as
// gone; with none open the result is null.
QDialog *openDialog()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() == QLatin1String("MessageDialog") && window->isVisible())
            return qobject_cast<QDialog *>(window);
    }
    return nullptr;
}

// Compares the raw text(), escapes included: a button that shows R&D would have to be sought as
// R&&D. Returns null when no button matches.
QPushButton *buttonLabelled(QDialog *dialog, const QString &text)
{
    const auto buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The middle action yields 7 but stands at index 1, so a dialog that returned positions in place
// of values would fail.
const QList<DialogAction> kThreeActions{
    {QStringLiteral("取消"), 0}, {QStringLiteral("仅本地"), 7}, {QStringLiteral("删除"), 2, true}};

} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // A member and not a local, so that parentGoneMeansDismissed() can destroy the parent while
    // its dialog is open.
    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_window->show();
    }

    void cleanup()
    {
        m_window.reset();
        // Objects given to deleteLater() wait for an event loop, so their deletion is forced here
        // before the check for leftovers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!openDialog());
    }

    void clickedActionIsTheResult_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("expected");
        // A result of 0 must not be mistaken for the dialog's own "rejected" code.
        QTest::newRow("zero") << "取消" << 0;
        QTest::newRow("middle") << "仅本地" << 7;
        QTest::newRow("primary") << "删除" << 2;
    }

    void clickedActionIsTheResult()
    {
        QFETCH(QString, label);
        QFETCH(int, expected);

        std::optional<int> result;
        // The returned task is dropped at once. A QCoro task runs on without its handle, and
        // `result` shows when it has ended.
        recordMessage(m_window.get(), kThreeActions, true, &result);
        QTRY_VERIFY(openDialog());
        // QPointer turns null when the dialog is deleted, which the last check of this test waits
        // for.
        QPointer<QDialog> dialog = openDialog();
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);

        QStringList order;
        const auto buttons = dialog->findChildren<QPushButton *>("MessageDialogAction");
        for (QPushButton *button : buttons)
            order.append(button->text());
        QCOMPARE(order, (QStringList{"取消", "仅本地", "删除"}));
        QVERIFY(buttonLabelled(dialog, "删除")->isDefault());

        QTest::mouseClick(buttonLabelled(dialog, label), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, expected);
        QTRY_VERIFY(!dialog); // it deletes itself
    }

    void escapeAndCloseDependOnDismissible_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<bool>("byCloseButton");
        QTest::newRow("dismissible, Esc") << true << false;
        QTest::newRow("dismissible, close button") << true << true;
        QTest::newRow("not dismissible, Esc") << false << false;
        QTest::newRow("not dismissible, close button") << false << true;
    }

    void escapeAndCloseDependOnDismissible()
    {
        QFETCH(bool, dismissible);
        QFETCH(bool, byCloseButton);

        std::optional<int> result;
        recordMessage(m_window.get(), kThreeActions, dismissible, &result);
        QTRY_VERIFY(openDialog());
        QPointer<QDialog> dialog = openDialog();
        if (byCloseButton)
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
        // That nothing happens cannot be polled for, so the event loop gets 50 ms in which a wrong
        // dismissal would show.
        QTest::qWait(50);

        if (dismissible) {
            QTRY_VERIFY(result.has_value());
            // Dismissal yields -1, a value that none of the three actions uses.
            QCOMPARE(*result, -1);
            return;
        }
        QVERIFY(!result.has_value());
        QVERIFY(dialog && dialog->isVisible());
        // The dialog must still work after the refused attempt. Answering it also ends the
        // coroutine while `result` is still in scope.
        QTest::mouseClick(buttonLabelled(dialog, "仅本地"), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, 7);
    }

    // Destroying the parent takes the dialog with it, and the coroutine has to resume with -1
    // although no button was pressed.
    void parentGoneMeansDismissed()
    {
        // Even a dialog that cannot be dismissed must not leave its awaiter hanging.
        std::optional<int> result;
        recordMessage(m_window.get(), kThreeActions, false, &result);
        QTRY_VERIFY(openDialog());
        m_window.reset();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, -1);
    }

    void textIsShownAsWritten()
    {
        // The task is kept here because only its completion matters, not the value.
        QCoro::Task<int> task = showMessageDialog(m_window.get(), "<b>标题</b>", "<i>内容</i>",
                                                  {{"R&D", 1}});
        QTRY_VERIFY(openDialog());
        QDialog *dialog = openDialog();
        const auto labels = dialog->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            texts.append(label->text());
        }
        QVERIFY(texts.contains("<b>标题</b>"));
        QVERIFY(texts.contains("<i>内容</i>"));
        // The ampersand is shown, not turned into a shortcut.
        QPushButton *button = dialog->findChild<QPushButton *>("MessageDialogAction");
        // Qt draws a doubled ampersand in button text as a single one, so this is the escaped form
        // of R&D.
        QCOMPARE(button->text(), "R&&D");
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(task.isReady());
    }

    void confirmIsTrueOnlyOnConfirm_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm") << "退出" << true;
        QTest::newRow("cancel") << "取消" << false;
        // An empty label stands for the Escape key. It yields false like the cancel button, so a
        // caller cannot tell the two apart.
        QTest::newRow("escape") << "" << false;
    }

    void confirmIsTrueOnlyOnConfirm()
    {
        QFETCH(QString, press);
        QFETCH(bool, expected);

        std::optional<bool> result;
        recordConfirm(m_window.get(), &result);
        QTRY_VERIFY(openDialog());
        QDialog *dialog = openDialog();
        if (press.isEmpty())
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(buttonLabelled(dialog, press), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, expected);
    }
};

QIONGSHU_TEST(DialogsTest);

#include "dialogs_test.moc"
