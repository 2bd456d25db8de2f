/*
 * Drives the whole application window through scripted user actions and, after every action, walks
 * the accessibility tree as a screen reader would. Each test row is a list of named steps, and a
 * step is a function that acts on the client and returns whether the action had its effect. Small
 * factories and helpers build the steps: switching pages, picking settings, pressing form buttons,
 * opening and closing panels. The test body runs the steps of a row in order against one client,
 * so a step can rely on the page or panel the step before it left open.
 */
#include "account/login_dialog.h"
#include "theme/app_theme.h"
#include "ui/modal_overlay.h"
#include "ui/wheel_picker.h"
#include "workspace/settings_page.h"
#include "workspace/time_popup.h"
#include "workspace/date_time_sheet.h"
#include "workspace/update_dialog.h"
#include "workspace/workspace_rail.h"

#include "app/stand_in_client.h"
#include "support/screen_reader.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using Step = std::function<bool(StandInClient &)>;
using Steps = QList<std::pair<QString, Step>>;

// Each key serves twice in railTo: as the object name of the rail's button and as an entry of
// InputScreen::panelKeys(). A key that matches no button makes its step fail.
const QStringList railPages{QStringLiteral("birth"),   QStringLiteral("sizhu"),    QStringLiteral("huayao"),
                            QStringLiteral("xiangwei"), QStringLiteral("piduan"),  QStringLiteral("archives"),
                            QStringLiteral("anli"),    QStringLiteral("summary"), QStringLiteral("settings"),
                            QStringLiteral("about")};

// A press at the centre of the rail's button, as the user switches pages.
Step railTo(const QString &key)
{
    // The key is captured by copy because the step runs long after the row was built. The click
    // alone is not enough for success: the page stack must already stand at the key's position in
    // panelKeys() when the click returns.
    return [key](StandInClient &client) {
        auto *button = client.screen()->rail()->findChild<QAbstractButton *>(key);
        if (!button || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return client.screen()->pages()->currentIndex() == InputScreen::panelKeys().indexOf(key);
    };
}

// Picks an entry of a settings row with the arrow keys on the focused list, as a keyboard user
// does.
Step pick(const QString &row, const QString &code)
{
    // Both strings are copied into the step. The row names the drop-down and the code is the item
    // data of the entry, so the lookup does not depend on the displayed text.
    return [row, code](StandInClient &client) {
        QComboBox *box = client.screen()->settingsPage()->dropDown(row);
        // A missing drop-down and an unknown code both give -1, so the check below returns before
        // a null box is dereferenced.
        const int wanted = box ? box->findData(code) : -1;
        if (wanted < 0 || !box->isVisible())
            return false;
        box->setFocus(Qt::TabFocusReason);
        // One key press per round, towards the target: from index 0 to 2 it sends Down twice, from
        // 2 to 0 Up twice. If a press leaves the index where it was, the step fails instead of
        // looping for ever.
        while (box->currentIndex() != wanted) {
            const int before = box->currentIndex();
            QTest::keyClick(box, before < wanted ? Qt::Key_Down : Qt::Key_Up);
            if (box->currentIndex() == before)
                return false;
        }
        return true;
    };
}

// Waits for a chart to exist and for no calculation to be running. Steps that start a calculation
// are followed by this one, so the tree is walked both right after the trigger and once the answer
// is in.
bool charted(StandInClient &client)
{
    // The limit is 60000 ms, since a calculation may outlast the five seconds qWaitFor allows by
    // default.
    return QTest::qWaitFor([&client] {
        const ChartProvider &chart = client.root->chartProvider();
        return chart.lastChart() && !chart.isLoading();
    }, 60000);
}

bool sheetShown(StandInClient &client)
{
    return QTest::qWaitFor([&client] { return client.shownSheet() != nullptr; });
}

Step pressFormButton(const QString &text)
{
    // The button is looked up by its text when the step runs, not when the row is built. Success
    // means only that the click was delivered; callers that need a result add sheetShown,
    // dialogShown or charted.
    return [text](StandInClient &client) {
        QPushButton *button = client.buttonWithText(text);
        if (!button)
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    };
}

// What a step opened and Esc is to close: a sheet or overlay of the window, else a dialog or
// popup.
QWidget *openedPanel(StandInClient &client)
{
    // The order decides which panel is taken when several are open: sheet first, then a visible
    // overlay, then the active popup, then a dialog. Null means nothing is open.
    if (BottomSheet *sheet = client.shownSheet())
        return sheet;
    // Hidden overlays can still be children of the root, so visibility is checked before one
    // counts as open.
    for (ModalOverlay *overlay : client.root->findChildren<ModalOverlay *>())
        if (overlay->isVisible())
            return overlay;
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup;
    return SignedInSession::openDialog();
}

// Esc on the focused control of what is open: every sheet and dialog closes on it.
bool escape(StandInClient &client)
{
    // Closing may delete the panel, so it is held in a QPointer, which turns null by itself. With
    // nothing open the step fails, which also catches an earlier step that opened nothing.
    QPointer<QWidget> opened = openedPanel(client);
    if (!opened)
        return false;
    QWidget *focused = QApplication::focusWidget();
    // The key goes to the focused widget only if that lies inside the panel; otherwise the panel
    // gets it directly. Focus left elsewhere in the window therefore does not swallow the Esc.
    QTest::keyClick(focused && opened->isAncestorOf(focused) ? focused : opened.data(), Qt::Key_Escape);
    // A deleted panel and a hidden one both count as closed.
    return QTest::qWaitFor([opened] { return !opened || !opened->isVisible(); });
}

bool dialogShown(StandInClient &)
{
    return QTest::qWaitFor([] { return SignedInSession::openDialog() != nullptr; });
}

// The dialog open over the window is on the reader's tree with its title and text, and holds the
// focus.
bool readerFindsTheDialog(StandInClient &)
{
    QDialog *dialog = SignedInSession::openDialog();
    QAccessibleInterface *face = dialog ? ScreenReader::find(dialog) : nullptr;
    // The title must be non-empty as well as equal, or an unnamed dialog would match an empty
    // name. Focus can arrive after the dialog shows, so that part is waited for, and it comes last
    // so the wait is skipped when the texts are already wrong.
    return face && face->text(QAccessible::Name) == dialog->windowTitle() && !dialog->windowTitle().isEmpty()
           && !face->text(QAccessible::Description).isEmpty()
           && QTest::qWaitFor([dialog] { return dialog->isAncestorOf(QApplication::focusWidget()); });
}

// A press on the window beside the open dialog closes it.
bool pressBeside(StandInClient &client)
{
    QPointer<QDialog> dialog = SignedInSession::openDialog();
    if (!dialog)
        return false;
    // A dialog is a window of its own with its position in screen coordinates, so the corner is
    // mapped into the root's coordinates, which the click below uses.
    const QRect card(client.root->mapFromGlobal(dialog->geometry().topLeft()), dialog->size());
    // Ten pixels to the left if there is room, else ten to the right, at mid-height. A card at x
    // 300 is pressed beside at 290; one at x 0 and 400 wide has its right edge at 399 and is
    // pressed beside at 409.
    const QPoint beside(card.left() > 20 ? card.left() - 10 : card.right() + 10, card.center().y());
    // Sent to the window handle rather than to a chosen widget, so Qt decides where the press goes
    // while the dialog is open.
    QTest::mouseClick(client.root->windowHandle(), Qt::LeftButton, {}, beside);
    return QTest::qWaitFor([dialog] { return !dialog || !dialog->isVisible(); });
}

// Tab from the sheet's first control comes to each wheel; the wheel gives a reader its value as a
// number, Down and Up step it, and the year box says the year.
bool wheelsReadAndStep(StandInClient &client)
{
    auto *sheet = client.shownSheet() ? client.shownSheet()->findChild<DateTimeBottomSheet *>() : nullptr;
    if (!sheet)
        return false;
    QAccessibleInterface *year = ScreenReader::find(sheet->yearBox());
    if (!year || year->text(QAccessible::Name) != sheet->yearBox()->text() + QStringLiteral("年"))
        return false;
    // The wheels not reached yet. Each is removed when focus first lands on it, so a wheel met
    // twice is tested once.
    QList<WheelPicker *> waiting{sheet->monthWheel(), sheet->dayWheel(), sheet->hourWheel(), sheet->minuteWheel()};
    sheet->solarSegment()->setFocus(Qt::TabFocusReason);
    // Thirty Tabs at most, so a wheel that cannot be reached by keyboard ends in failure, not an
    // endless loop.
    for (int tab = 0; tab < 30 && !waiting.isEmpty(); ++tab) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto *wheel = qobject_cast<WheelPicker *>(QApplication::focusWidget());
        if (!wheel || !waiting.removeOne(wheel))
            continue;
        QAccessibleInterface *face = ScreenReader::find(wheel);
        QAccessibleValueInterface *value = face ? face->valueInterface() : nullptr;
        if (!value)
            return false;
        // Compares index, accessible value and shown text. The text must not be empty, because
        // toInt() turns an empty string into 0, which would pass against a value of 0.
        const auto reads = [value, wheel](int index) {
            return wheel->currentIndex() == index && value->currentValue().toInt() == wheel->currentText().toInt()
                   && !wheel->currentText().isEmpty();
        };
        // Away from the end it stands at, and back.
        const int start = wheel->currentIndex();
        // With 12 items, a wheel at index 11 has nothing below it (11 + 1 is not less than 12), so
        // it goes up to 10 and back; at index 0 it goes down to 1 and back.
        const bool down = start + 1 < wheel->items().size();
        if (!reads(start))
            return false;
        QTest::keyClick(wheel, down ? Qt::Key_Down : Qt::Key_Up);
        if (!reads(down ? start + 1 : start - 1))
            return false;
        QTest::keyClick(wheel, down ? Qt::Key_Up : Qt::Key_Down);
        if (!reads(start))
            return false;
    }
    return waiting.isEmpty();
}

} // namespace

// QTest stores row data as QVariant, so the list type must be a known metatype. The macro
// specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

class AccessibleTreeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before the test of the same name, which then runs once per row. Steps are
    // only built here; none of them runs yet.
    void screenReaderWalksAfterEveryStep_data()
    {
        QTest::addColumn<Steps>("steps");

        Steps everyPage;
        for (const QString &key : railPages)
            everyPage << std::pair{QStringLiteral("rail ") + key, railTo(key)};
        // And back to pages already built once.
        for (const QString &key : {QStringLiteral("sizhu"), QStringLiteral("birth"), QStringLiteral("settings")})
            everyPage << std::pair{QStringLiteral("rail again ") + key, railTo(key)};
        QTest::addRow("every rail page") << everyPage;

        // The first wait happens on the form and the second while the settings are still showing,
        // so a finished recalculation is walked with either page in front.
        QTest::addRow("a recalculating setting, then the form")
            << Steps{{QStringLiteral("rail settings"), railTo(QStringLiteral("settings"))},
                     {QStringLiteral("pick 拟合南北交"), pick(QStringLiteral("nodeCalculation"), QStringLiteral("fitted"))},
                     {QStringLiteral("rail birth"), railTo(QStringLiteral("birth"))},
                     {QStringLiteral("recalculated"), charted},
                     {QStringLiteral("rail settings"), railTo(QStringLiteral("settings"))},
                     {QStringLiteral("pick 平南北交"), pick(QStringLiteral("nodeCalculation"), QStringLiteral("mean"))},
                     {QStringLiteral("recalculated"), charted},
                     {QStringLiteral("rail birth"), railTo(QStringLiteral("birth"))}};

        // The sizhu page is visited before the theme changes, so it is already there when the
        // change comes, and it is visited again afterwards.
        QTest::addRow("a theme change")
            << Steps{{QStringLiteral("rail sizhu"), railTo(QStringLiteral("sizhu"))},
                     {QStringLiteral("rail settings"), railTo(QStringLiteral("settings"))},
                     {QStringLiteral("pick 暗夜"), pick(QStringLiteral("theme"), QStringLiteral("dark"))},
                     {QStringLiteral("rail sizhu"), railTo(QStringLiteral("sizhu"))},
                     {QStringLiteral("rail settings"), railTo(QStringLiteral("settings"))},
                     {QStringLiteral("pick 宣纸"), pick(QStringLiteral("theme"), QStringLiteral("light"))},
                     {QStringLiteral("rail birth"), railTo(QStringLiteral("birth"))}};

        QTest::addRow("a chart answer")
            << Steps{{QStringLiteral("rail sizhu"), railTo(QStringLiteral("sizhu"))},
                     {QStringLiteral("rail birth"), railTo(QStringLiteral("birth"))},
                     {QStringLiteral("press 排盘"), pressFormButton(QStringLiteral("排盘"))},
                     {QStringLiteral("answered"), charted},
                     {QStringLiteral("rail sizhu"), railTo(QStringLiteral("sizhu"))},
                     {QStringLiteral("mode toggle"), [](StandInClient &c) {
                          auto *toggle = c.screen()->rail()->findChild<QAbstractButton *>(QStringLiteral("modeToggle"));
                          if (!toggle)
                              return false;
                          QTest::mouseClick(toggle, Qt::LeftButton);
                          return true;
                      }},
                     {QStringLiteral("answered"), charted}};

        // Every panel is closed before the next one opens, because escape and the reader checks
        // act on whatever is open at that moment.
        QTest::addRow("sheets and dialogs")
            << Steps{{QStringLiteral("rail birth"), railTo(QStringLiteral("birth"))},
                     {QStringLiteral("open the place sheet"), [](StandInClient &c) {
                          return pressFormButton(QStringLiteral("请选择出生地"))(c) && sheetShown(c);
                      }},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open the date sheet"), [](StandInClient &c) {
                          // The date button carries the current date as its text, so the text is
                          // read from the state when the step runs.
                          return pressFormButton(c.screen()->state().dateBoxText())(c) && sheetShown(c);
                      }},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open the date sheet again"), [](StandInClient &c) {
                          return pressFormButton(c.screen()->state().dateBoxText())(c) && sheetShown(c);
                      }},
                     {QStringLiteral("tab to each wheel, read and step it"), wheelsReadAndStep},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open the time popup"), [](StandInClient &c) {
                          // The same call opens and closes the popup, so each of the two steps
                          // checks isOpen() to confirm which way it went.
                          c.screen()->timePopup()->_toggleTimePopup();
                          return c.screen()->timePopup()->isOpen();
                      }},
                     {QStringLiteral("close it"), [](StandInClient &c) {
                          c.screen()->timePopup()->_toggleTimePopup();
                          return !c.screen()->timePopup()->isOpen();
                      }},
                     {QStringLiteral("open the four-pillar search"), [](StandInClient &c) {
                          return pressFormButton(QStringLiteral("八字反推"))(c) && dialogShown(c);
                      }},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open the update dialog"), [](StandInClient &c) {
                          return UpdateDialog::open(c.screen(), QStringLiteral("1.2.0"), QStringLiteral("1.3.0"),
                                                    {QStringLiteral("星盘打开更快")},
                                                    QStringLiteral("https://example.com/get"))
                              != nullptr;
                      }},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open the sign-in dialog"), [](StandInClient &c) {
                          Q_EMIT c.screen()->rail()->accountTapped();
                          return QTest::qWaitFor([&c] { return c.root->findChild<LoginDialog *>() != nullptr; });
                      }},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open a planet's information"), [](StandInClient &c) {
                          c.screen()->_showPlanetInfoDialog(QStringLiteral("太阳"), false);
                          return dialogShown(c);
                      }},
                     {QStringLiteral("the reader finds it"), readerFindsTheDialog},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("open it again"), [](StandInClient &c) {
                          // A second dialog after the first was closed, this time dismissed by a
                          // press beside it instead of Esc.
                          c.screen()->_showPlanetInfoDialog(QStringLiteral("木"), false);
                          return dialogShown(c);
                      }},
                     {QStringLiteral("the reader finds it"), readerFindsTheDialog},
                     {QStringLiteral("a press beside it closes it"), pressBeside},
                     {QStringLiteral("open a shensha's meaning"), [](StandInClient &c) {
                          c.screen()->_onShenshaTap(0, QString(), {QStringLiteral("天喜")}, QString());
                          return dialogShown(c);
                      }},
                     {QStringLiteral("the reader finds it"), readerFindsTheDialog},
                     {QStringLiteral("close it"), escape},
                     {QStringLiteral("rail sizhu"), railTo(QStringLiteral("sizhu"))}};
    }
    void screenReaderWalksAfterEveryStep()
    {
        QFETCH(Steps, steps);
        // The client starts in the light theme; the theme change is a row of its own.
        ScreenReader reader;
        // Declared after the reader and therefore destroyed before it, so the reader is still
        // there while the client's widgets go.
        StandInClient client;
        QVERIFY(client.settle());
        // A baseline before any step: the walk must find something, or the later walks would prove
        // nothing.
        QVERIFY(reader.walk() > 0);
        for (const auto &[name, step] : steps) {
            // The step's name is the failure message, so a failing row tells which action broke.
            // QVERIFY2 returns from the test, and later steps do not run on a wrong state.
            QVERIFY2(step(client), qPrintable(name));
            // At once, before the widgets that the step let go are deleted, and again after.
            QVERIFY2(reader.walk() > 0, qPrintable(name));
            // Widgets released with deleteLater() are destroyed by this call; processEvents()
            // alone does not deliver those deletions. The second walk then sees the tree without
            // them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            QVERIFY2(reader.walk() > 0, qPrintable(name));
        }
        // The next test starts from the default theme.
        TestAwait::await(saveTheme(QStringLiteral("light")));
    }
};

QIONGSHU_TEST(AccessibleTreeTest);

#include "accessible_tree_test.moc"
