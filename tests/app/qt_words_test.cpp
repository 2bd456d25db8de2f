#include "workspace/display_settings.h"
#include "workspace/settings_page.h"

#include "app/stand_in_client.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

namespace {

// What a user reads of a label, a button or a menu item: no mnemonic marker, no shortcut.
QString shownText(QString text)
{
    text = text.section(QLatin1Char('\t'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

// The shown texts among `texts` that hold an English word. An acronym (the colour picker's
// "HTML") is a name to a Chinese reader too.
QStringList english(const QStringList &texts)
{
    static const QRegularExpression word(QStringLiteral("[A-Z]?[a-z]{2,}"));
    QStringList found;
    for (const QString &text : texts) {
        if (shownText(text).contains(word))
            found.append(shownText(text));
    }
    return found;
}

} // namespace

// After start-up, Qt's own controls in the client speak its language.
class QtWordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // 七政四余颜色设置 → 木 opens Qt's colour picker: its captions and buttons are Chinese.
    void colourDialog()
    {
        StandInClient client;
        QVERIFY(client.settle());
        client.screen()->_goPanel(QStringLiteral("settings"));
        SettingsPage *page = client.screen()->settingsPage();
        page->starColorsSection()->header()->click();
        page->starColors()->rowButton(QStringLiteral("木"))->click();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = client.root->findChild<QDialog *>(QStringLiteral("ColourDialog"))));
        auto *picker = dialog->findChild<QColorDialog *>();
        QVERIFY(picker && picker->isVisible());

        QStringList texts;
        for (const QLabel *label : picker->findChildren<QLabel *>()) {
            if (label->isVisible())
                texts.append(label->text());
        }
        for (const QAbstractButton *button : picker->findChildren<QAbstractButton *>()) {
            if (button->isVisible())
                texts.append(button->text());
        }
        QVERIFY(texts.size() > 8);
        QVERIFY2(english(texts).isEmpty(), qPrintable(english(texts).join(QStringLiteral(" | "))));
        dialog->reject();
        QTRY_VERIFY(!client.root->findChild<QDialog *>(QStringLiteral("ColourDialog")));
    }

    // A text field's own context menu (undo, cut, copy, paste, select all) is Chinese.
    void textFieldContextMenu()
    {
        StandInClient client;
        QVERIFY(client.settle());
        client.screen()->_goPanel(QStringLiteral("settings"));
        QLineEdit *field = client.screen()->dingxingField();
        QVERIFY(field->isVisible());
        const QPoint at = field->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
        QApplication::sendEvent(field, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())));
        QStringList texts;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts.append(action->text());
        }
        QVERIFY(texts.size() >= 6);
        QVERIFY2(english(texts).isEmpty(), qPrintable(english(texts).join(QStringLiteral(" | "))));
        menu->close();
    }
};

QIONGSHU_TEST(QtWordsTest);

#include "qt_words_test.moc"
