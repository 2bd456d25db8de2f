/*
 * Looks for layout faults on screens of a running client: menu buttons with a doubled or missing
 * menu mark, and dialog controls that come too close to an edge. Each data row pairs an Opener,
 * which goes to a screen and reports whether it got there, with a Check, which returns a list of
 * faults in words. The test method settles a new client, runs the opener, lets pending events
 * finish the layout and then runs the check; an empty list is a pass.
 */
#include "workspace/bazi_reverse_dialog.h"
#include "workspace/input_screen.h"

#include "app/stand_in_client.h"
#include "support/test_suite.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using Client = StandInClient;
using Opener = std::function<bool(Client &)>;
// Names what is wrong with the screen as shown; empty when nothing is.
using Check = std::function<QStringList(Client &)>;

QString describe(QWidget *widget)
{
    // The accessible name comes first, since a button showing only an icon or a mark may have no
    // telling text.
    QString name = widget->accessibleName();
    if (name.isEmpty())
        name = widget->property("text").toString();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()), name);
}

bool goPanel(Client &client, const char *key)
{
    client.screen()->_goPanel(QString::fromLatin1(key));
    return client.screen()->pages()->currentIndex() == InputScreen::panelKeys().indexOf(QLatin1String(key));
}

QImage grabbed(QAbstractButton *button)
{
    return button->grab().toImage();
}

// A menu button shows one mark that a menu opens: a ▾ or ⋮ in its label, or the style's arrow,
// not both. The style's arrow is what changes when the menu is taken off for a moment.
QStringList menuMarks(Client &client)
{
    QStringList faults;
    int buttons = 0;
    for (auto *button : client.screen()->findChildren<QAbstractButton *>()) {
        auto *push = qobject_cast<QPushButton *>(button);
        auto *tool = qobject_cast<QToolButton *>(button);
        // Push and tool buttons each have a menu() of their own and no common base that offers it,
        // hence the two casts. Other buttons end up with a null menu and are skipped.
        QMenu *menu = push ? push->menu() : tool ? tool->menu() : nullptr;
        if (!menu || !button->isVisible())
            continue;
        ++buttons;
        const QImage withMenu = grabbed(button);
        // setMenu() does not take ownership, so removing the menu leaves it alive and the same
        // pointer can be put back after the second grab. It must go back before the next button,
        // or the screen would be left changed.
        push ? push->setMenu(nullptr) : tool->setMenu(nullptr);
        const bool styleArrow = grabbed(button) != withMenu;
        push ? push->setMenu(menu) : tool->setMenu(menu);
        const int labelMarks = int(button->text().count(QStringLiteral("▾")) + button->text().count(QStringLiteral("⋮")));
        // A label with ▾ and no arrow from the style gives 1 + 0 = 1 and passes; ▾ with an arrow
        // gives 2, neither gives 0, and both of those are faults.
        if (labelMarks + int(styleArrow) != 1)
            faults << QStringLiteral("%1: %2 mark(s) in the label, %3 arrow drawn by the style")
                          .arg(describe(button))
                          .arg(labelMarks)
                          .arg(styleArrow ? QStringLiteral("an") : QStringLiteral("no"));
    }
    // Without this a screen that shows no menu button would pass with nothing examined.
    if (buttons == 0)
        faults << QStringLiteral("no menu button shown");
    return faults;
}

// Every control of the dialog lies wholly inside it with a margin, and across clear of the
// edges of any scrolling page it sits in.
QStringList insideTheFrame(QWidget *dialog)
{
    constexpr int margin = 8;
    constexpr int ringRoom = 4;
    QStringList faults;
    // In a dialog of 400 by 300 the inner rectangle starts at (8, 8) and measures 384 by 284, so a
    // control whose left edge is at 7 is a fault and one at 8 is not.
    const QRect inner = dialog->rect().adjusted(margin, margin, -margin, -margin);
    for (auto *control : dialog->findChildren<QWidget *>()) {
        if (!control->isVisible()
            || !(qobject_cast<QComboBox *>(control) || qobject_cast<QLineEdit *>(control)
                 || qobject_cast<QAbstractButton *>(control)))
            continue;
        // Mapped into the dialog's coordinates, so controls at different depths are held against
        // the same rectangle.
        const QRect place(control->mapTo(dialog, QPoint()), control->size());
        if (!inner.contains(place))
            faults << QStringLiteral("%1 at (%2, %3 %4×%5) reaches the frame")
                          .arg(describe(control))
                          .arg(place.x())
                          .arg(place.y())
                          .arg(place.width())
                          .arg(place.height());
        // Climbs through the parents up to the dialog, so a control inside nested scrolling pages
        // is checked against each of them.
        for (QWidget *up = control->parentWidget(); up && up != dialog; up = up->parentWidget()) {
            auto *scroll = qobject_cast<QAbstractScrollArea *>(up);
            if (!scroll)
                continue;
            // The page scrolls up and down; across, its edge (and the ring it shows with the
            // focus) stays clear of the controls.
            const QRect view(scroll->viewport()->mapTo(dialog, QPoint()), scroll->viewport()->size());
            // With a view from 20 to 380 across, a control may start at 24 but not at 23, and end
            // at 376 but not at 377.
            if (place.left() < view.left() + ringRoom || place.right() > view.right() - ringRoom)
                faults << describe(control) + QStringLiteral(" touches the edge of its page");
        }
    }
    return faults;
}

} // namespace

// Both are std::function types stored in the test table, and QVariant can hold them only once they
// are declared here, outside any namespace.
Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Check)

class ScreenLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingDrawnOverAnything_data()
    {
        QTest::addColumn<Opener>("open");
        QTest::addColumn<Check>("check");

        QTest::newRow("the case list's clearing menu")
            << Opener([](Client &c) { return goPanel(c, "archives"); }) << Check(menuMarks);
        QTest::newRow("the reading's saving menu")
            << Opener([](Client &c) { return goPanel(c, "piduan"); }) << Check(menuMarks);
        QTest::newRow("the reverse look-up of the eight characters")
            << Opener([](Client &c) {
                   if (!goPanel(c, "birth"))
                       return false;
                   // A missing button makes the opener return false, which fails the test at its
                   // QVERIFY instead of sending a click to a null widget.
                   QPushButton *reverse = c.buttonWithText(QStringLiteral("八字反推"));
                   if (!reverse)
                       return false;
                   QTest::mouseClick(reverse, Qt::LeftButton);
                   // Waits for the dialog to exist, because the check looks it up again and uses
                   // the result without testing for null.
                   return QTest::qWaitFor([&c] { return c.root->findChild<BaziReverseDialog *>() != nullptr; });
               })
            << Check([](Client &c) { return insideTheFrame(c.root->findChild<BaziReverseDialog *>()); });
    }

    void nothingDrawnOverAnything()
    {
        QFETCH(Opener, open);
        QFETCH(Check, check);
        Client client;
        QVERIFY(client.settle());
        QVERIFY(open(client));
        // Lets pending layout and paint events run, so the check sees final positions and not
        // those from the moment of opening.
        QApplication::processEvents();
        const QStringList faults = check(client);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }
};

QIONGSHU_TEST(ScreenLayoutTest);

#include "screen_layout_test.moc"
