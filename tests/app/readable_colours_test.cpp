/*
 * Measures whether chosen controls can be read in the light and the dark theme, using the pixels
 * really drawn instead of the theme's declared colours. Each data row joins an Opener that brings
 * the client to a screen, a Picker that collects the controls there, a Measure and an expected
 * count. The test method saves the theme, runs the opener, then the picker, and passes every
 * control to fault(), which grabs it from its window and returns a text naming what falls short.
 * The theme is saved state shared between rows, so it is set back to light before the verdict.
 */
#include "account/account_widgets.h"
#include "account/login_dialog.h"
#include "account/profile_screen.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/fit_label.h"
#include "workspace/input_screen.h"
#include "workspace/workspace_rail.h"

#include "app/stand_in_client.h"
#include "support/await_task.h"
#include "support/contrast.h"
#include "support/test_suite.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>

using Reply = StandInBackend::Reply;

namespace {

using Client = StandInClient;
using Opener = std::function<bool(Client &)>;
using Picker = std::function<QList<QWidget *>(Client &)>;

// Selects the branch and the limits in fault(). Text and Danger share the text measurement and
// Danger adds a check of the fill, while Frame takes a path of its own and accepts check boxes
// only.
enum class Measure {
    Text,   // the text against what it is drawn on: 4.5:1
    Danger, // the same, on a fill in the theme's error colour
    Frame,  // an empty check box's frame against the page around it: 3:1
};

QString describe(QWidget *widget)
{
    // Reads the text as a dynamic property, so one function serves labels and buttons alike; a
    // widget without that property shows an empty string.
    return QStringLiteral("%1 '%2' \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             widget->property("text").toString());
}

// Scrolls every page that holds the control until it shows.
void bringIntoView(QWidget *control)
{
    // Goes from the innermost parent outwards, so that with nested scroll areas each one brings
    // the control into its own view. The events processed afterwards let the scrolling take effect
    // before a grab.
    for (QWidget *up = control->parentWidget(); up; up = up->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(up))
            scroll->ensureWidgetVisible(control, 0, 0);
    QApplication::processEvents();
}

// The control grabbed from its window, with whatever lies under it. No events run: a change
// made just before stays out of the layout.
QImage asShown(QWidget *control)
{
    // Grabbing the control alone would lose the ground that its parents paint behind it, so the
    // grab is made on the window, with the control's rectangle mapped into window coordinates.
    QWidget *window = control->window();
    return window->grab(QRect(control->mapTo(window, QPoint()), control->size())).toImage();
}

QString textOf(QWidget *widget)
{
    // FitLabel is asked through its own text(), the other widgets through the "text" property.
    // setTextOf() makes the same choice, so that what is read here can be put back there.
    if (auto *fit = qobject_cast<FitLabel *>(widget))
        return fit->text();
    return widget->property("text").toString();
}

void setTextOf(QWidget *widget, const QString &text)
{
    if (auto *fit = qobject_cast<FitLabel *>(widget))
        fit->setText(text);
    else
        widget->setProperty("text", text);
}

// The control grabbed without its text: what the text is drawn on.
QImage withoutText(QWidget *control)
{
    const QString text = textOf(control);
    setTextOf(control, QString());
    // Taken before any event runs, so the control keeps the size and place it had with its text
    // and the two images can be compared pixel by pixel. The text is put back straight after,
    // leaving the control as it was.
    const QImage bare = asShown(control);
    setTextOf(control, text);
    return bare;
}

// The strongest contrast of a pixel that the text changed against the same pixel without it:
// the core of the strokes against their own ground.
double textContrast(const QImage &shown, const QImage &bare)
{
    // 1:1 means no contrast at all. It is also the result when the sizes differ or no pixel
    // changed, so text that cannot be seen fails the 4.5 limit instead of slipping through.
    double best = 1;
    if (shown.size() != bare.size())
        return best;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != bare.pixel(x, y))
                best = std::max(best, Contrast::ratio(shown.pixelColor(x, y), bare.pixelColor(x, y)));
    // The maximum is used because smoothed edges of a stroke blend into the ground: with changed
    // pixels at 2.1, 3.8 and 7.0 the result is 7.0, the value of the solid core.
    return best;
}

// Allows each channel to be off by 3 to absorb rounding in drawing: red 200 against 203 matches,
// 200 against 204 does not, whatever green and blue are.
bool nearly(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3
        && std::abs(a.blue() - b.blue()) <= 3;
}

// Empty when the control reads; else what falls short.
QString fault(QWidget *control, Measure measure)
{
    if (measure == Measure::Frame) {
        auto *box = qobject_cast<QCheckBox *>(control);
        if (!box)
            return QStringLiteral("no check box");
        QStyleOptionButton option;
        option.initFrom(box);
        // The indicator's rectangle comes from the style, in the box's own coordinates, so it fits
        // the image of the box grabbed below without any mapping.
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        bringIntoView(box);
        const QImage shown = asShown(box);
        // The page colour is sampled two pixels left of the indicator at half its height, so the
        // frame is judged against what surrounds it and not against its inside.
        const QColor page = shown.pixelColor(std::max(0, indicator.left() - 2), indicator.center().y());
        // The frame is the indicator's outer two pixels; the tick inside is no frame.
        const QRegion frame = QRegion(indicator) - QRegion(indicator.adjusted(2, 2, -2, -2));
        // For an indicator of 18 by 18 the region holds 18×18 − 14×14 = 128 pixels, all within the
        // two-pixel border.
        const double ratio = Contrast::strongest(shown, page, frame);
        return ratio >= 3 ? QString()
                          : QStringLiteral("frame %1:1 on %2").arg(ratio, 0, 'f', 2).arg(page.name());
    }
    // Scrolling comes before both grabs, so that they show the control in the same place and
    // differ by its text alone.
    bringIntoView(control);
    const QImage shown = asShown(control);
    const QImage bare = withoutText(control);
    const double ratio = textContrast(shown, bare);
    QStringList faults;
    if (ratio < 4.5)
        faults << QStringLiteral("text %1:1").arg(ratio, 0, 'f', 2);
    // A raised button shows its whole target: its fill reaches the edges it takes clicks at.
    auto *button = qobject_cast<QPushButton *>(control);
    // Flat buttons have no raised fill and are left out. On a button of 100 by 40 the middle is
    // (50, 20), and the points (4, 20), (95, 20), (50, 4) and (50, 35) must have exactly its
    // colour; staying 4 pixels in keeps clear of the border.
    if (button && !button->isFlat() && shown.size() == bare.size()) {
        const QPoint middle(bare.width() / 2, bare.height() / 2);
        const QColor inside = bare.pixelColor(middle);
        if (bare.pixelColor(4, middle.y()) != inside || bare.pixelColor(bare.width() - 5, middle.y()) != inside
            || bare.pixelColor(middle.x(), 4) != inside || bare.pixelColor(middle.x(), bare.height() - 5) != inside)
            faults << QStringLiteral("fill short of the edges");
    }
    // The fill is taken from the image without text, so the strokes cannot be mistaken for it.
    // Only Danger looks at it.
    const QColor fill = Contrast::ground(bare);
    if (measure == Measure::Danger && !nearly(fill, AppTheme::currentTheme().error))
        faults << QStringLiteral("fill %1, not the error colour").arg(fill.name());
    return faults.join(QStringLiteral(", "));
}

// Reports whether the page now shown is the one listed under the key, so a panel that did not open
// fails the test before anything is measured.
bool goPanel(Client &client, const char *key)
{
    client.screen()->_goPanel(QString::fromLatin1(key));
    return client.screen()->pages()->currentIndex() == InputScreen::panelKeys().indexOf(QLatin1String(key));
}

bool openAdminTab(Client &client)
{
    // One active key gives the list a single row with one revoke and one delete button, which is
    // where the count of 2 in the data rows comes from.
    Json keys = Json::array();
    keys.push_back({{"id", 1}, {"name", "网页端"}, {"is_active", true}, {"created_at", "2026-01-02"}});
    // Registered before the sign-in and the opening of the tab, so the list request finds this
    // reply.
    client.backend.on("GET", QStringLiteral("/api/v1/admin/api-keys"), Reply::json({{"keys", keys}}));
    client.signInAs(SignedInSession::Role::superAdmin);
    Q_EMIT client.screen()->rail()->accountTapped();
    auto *profile = qobject_cast<ProfileScreen *>(client.navigator()->topPage());
    if (!profile)
        return false;
    // The administration tab is reached as the last one, not by a fixed index.
    profile->tabs()->setCurrentIndex(profile->tabs()->count() - 1);
    return QTest::qWaitFor([profile] { return profile->findChild<QWidget *>(QStringLiteral("AdminCreateKey")); })
        && QTest::qWaitFor([profile] {
               // Loading is over when no busy ring is visible; rings that exist but are hidden do
               // not count. Without this wait the controls could be measured while the tab is
               // still filling.
               const QList<BusyIndicator *> rings = profile->findChildren<BusyIndicator *>();
               return std::none_of(rings.cbegin(), rings.cend(), [](BusyIndicator *ring) { return ring->isVisible(); });
           }, 60000);
}

QList<QWidget *> buttonsTitled(Client &client, const QStringList &titles)
{
    QList<QWidget *> found;
    for (auto *button : client.navigator()->topPage()->findChildren<QAbstractButton *>())
        if (titles.contains(button->text()) && button->isVisible())
            found << button;
    return found;
}

QList<QWidget *> named(Client &client, const QStringList &names)
{
    QList<QWidget *> found;
    // A name that is not found is skipped, so a missing control shows up as a wrong count in the
    // test method instead of a null pointer in the list.
    for (const QString &name : names)
        if (QWidget *widget = client.navigator()->topPage()->findChild<QWidget *>(name))
            found << widget;
    return found;
}

} // namespace

// QFETCH and addColumn carry these types through QVariant, which needs them declared as meta
// types, at global scope and before their first use below.
Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(Picker)
Q_DECLARE_METATYPE(Measure)

class ReadableColoursTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlsReadInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<Opener>("open");
        QTest::addColumn<Picker>("pick");
        QTest::addColumn<Measure>("measure");
        // A count of -1 asks for at least one control without fixing how many; other values must
        // match exactly.
        QTest::addColumn<int>("count");

        const Opener signInDialog = [](Client &c) {
            Q_EMIT c.screen()->rail()->accountTapped();
            return QTest::qWaitFor([&c] { return c.root->findChild<LoginDialog *>() != nullptr; });
        };
        // Follows its pointers without checks, which relies on the opener having waited until the
        // dialog exists.
        const Picker agreementBox = [](Client &c) {
            return QList<QWidget *>{c.root->findChild<LoginDialog *>()->findChild<AgreementRow *>()->checkBox()};
        };
        const Opener birthForm = [](Client &c) { return goPanel(c, "birth"); };
        const Picker trueSolarTime = [](Client &c) {
            QList<QWidget *> found;
            for (auto *box : c.screen()->findChildren<QCheckBox *>())
                if (box->text() == QStringLiteral("使用真太阳时"))
                    found << box;
            return found;
        };
        const Opener huayao = [](Client &c) { return goPanel(c, "huayao"); };
        // Below the head, the guolao and the qiongshu rows: the lesser names.
        const Picker lesserRows = [](Client &c) {
            QList<QWidget *> found;
            for (auto *table : c.screen()->findChildren<QWidget *>(QStringLiteral("HuayaoTable"))) {
                auto *grid = qobject_cast<QGridLayout *>(table->layout());
                // Rows 0 to 2 are skipped. A table without a grid layout ends the loop at once,
                // and empty cells are left out because with no text to measure they would score
                // 1:1 and fail.
                for (int row = 3; grid && row < grid->rowCount(); ++row)
                    for (int col = 0; col < grid->columnCount(); ++col)
                        if (QLayoutItem *item = grid->itemAtPosition(row, col))
                            if (auto *cell = qobject_cast<FitLabel *>(item->widget()); cell && !cell->text().isEmpty())
                                found << cell;
            }
            return found;
        };
        const Picker keyActions = [](Client &c) {
            return buttonsTitled(c, {QStringLiteral("吊销"), QStringLiteral("删除")});
        };
        const Picker adminEntries = [](Client &c) {
            return named(c, {QStringLiteral("AdminCreateKey"), QStringLiteral("SmtpHeader"),
                             QStringLiteral("ReviewShortcut"), QStringLiteral("ConsoleShortcut")});
        };

        // Five cases for each of two themes make ten rows, each run with a client of its own.
        for (const char *theme : {"light", "dark"}) {
            QTest::addRow("%s: the sign-in agreement box", theme)
                << QString::fromLatin1(theme) << signInDialog << agreementBox << Measure::Frame << 1;
            QTest::addRow("%s: the true solar time box", theme)
                << QString::fromLatin1(theme) << birthForm << trueSolarTime << Measure::Frame << 1;
            QTest::addRow("%s: the lesser rows of the transformed stars", theme)
                << QString::fromLatin1(theme) << huayao << lesserRows << Measure::Text << -1;
            QTest::addRow("%s: revoking and deleting a service key", theme)
                << QString::fromLatin1(theme) << Opener(openAdminTab) << keyActions << Measure::Danger << 2;
            QTest::addRow("%s: the administration entries", theme)
                << QString::fromLatin1(theme) << Opener(openAdminTab) << adminEntries << Measure::Text << 4;
        }
    }
    void controlsReadInBothThemes()
    {
        QFETCH(QString, theme);
        QFETCH(Opener, open);
        QFETCH(Picker, pick);
        QFETCH(Measure, measure);
        QFETCH(int, count);

        Client client;
        TestAwait::await(saveTheme(theme));
        QVERIFY(client.settle());
        QVERIFY(open(client));
        QApplication::processEvents();
        const QList<QWidget *> controls = pick(client);
        if (count >= 0)
            QCOMPARE(controls.size(), count);
        else
            QVERIFY(!controls.isEmpty());
        // Faults are gathered over all controls, so one run names each that falls short, not just
        // the first.
        QStringList faults;
        for (QWidget *control : controls)
            if (const QString found = fault(control, measure); !found.isEmpty())
                faults << describe(control) + QStringLiteral(": ") + found;
        // The next test starts from the default theme.
        TestAwait::await(saveTheme(QStringLiteral("light")));
        // Comes after the theme is restored, because a failing QVERIFY2 returns from the method at
        // once.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }
};

QIONGSHU_TEST(ReadableColoursTest);

#include "readable_colours_test.moc"
