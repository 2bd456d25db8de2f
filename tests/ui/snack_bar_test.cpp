/*
 * Shows messages on a small window and checks how they leave: after a delay, through the action
 * button, through the close button, or pushed out by a newer message. Further tests check that a
 * bar sits at the bottom centre, follows resizes and keeps off a control registered with
 * keepClear(). Parts of a bar are found by object name. Being hidden and being deleted are checked
 * apart, because a closed bar disappears at once but is destroyed a little later.
 */
#include "support/test_suite.h"

#include "ui/snack_bar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The bars on a window that are still showing (a replaced one lingers until deleted later).
QList<SnackBar *> showing(QWidget *window)
{
    QList<SnackBar *> bars;
    const auto all = window->findChildren<SnackBar *>(QStringLiteral("SnackBar"));
    for (SnackBar *bar : all) {
        if (bar->isVisible())
            bars.append(bar);
    }
    return bars;
}

// Builds a shown window with a widget named "inner", so that a test can anchor a message on a
// nested widget as well as on the window. Adding it to the layout makes the window its owner.
std::unique_ptr<QWidget> makeWindow()
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    auto *inner = new QWidget;
    inner->setObjectName("inner");
    layout->addWidget(inner);
    window->resize(640, 480);
    window->show();
    return window;
}

} // namespace

class SnackBarTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainMessageGoesAwayButOneWithActionStays()
    {
        // Both in one wait: the delay is four seconds.
        auto plainWindow = makeWindow();
        // The second message needs a window of its own, because a new message replaces the one
        // already shown on the same window.
        auto actionWindow = makeWindow();
        QElapsedTimer clock;
        clock.start();
        // The anchor is the nested widget, yet the bar's parent turns out to be the whole window.
        const QPointer<SnackBar> plain = SnackBar::show(plainWindow->findChild<QWidget *>("inner"), "已保存");
        const QPointer<SnackBar> withAction =
            SnackBar::show(actionWindow.get(), "已删除", SnackAction{"撤销", [] {}});
        QVERIFY(plain && plain->isVisible());
        QCOMPARE(plain->parentWidget(), plainWindow.get());

        // Waits for the deletion, which nulls the QPointer, and not just for the bar to be hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!plain, 5000);
        // Coarse timers may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= 3700, qPrintable(QString::number(clock.elapsed())));
        // The same wait has passed for this bar, so it is the action that keeps it from timing
        // out.
        QVERIFY(withAction);
        QVERIFY(withAction->isVisible());
    }

    void actionRunsOnceAndCloses()
    {
        auto window = makeWindow();
        int pressed = 0;
        SnackBar::show(window.get(), "图表已删除", SnackAction{"撤销", [&pressed] { ++pressed; }});
        auto *button = window->findChild<QPushButton *>("SnackBarAction");
        QVERIFY(button);
        QCOMPARE(button->text(), "撤销");

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(pressed, 1);
        // The bar must be out of sight as soon as the click returns, while its deletion may take a
        // turn of the event loop; hence a plain check here and a retried one after it.
        QVERIFY(showing(window.get()).isEmpty());
        QTRY_VERIFY(!window->findChild<SnackBar *>());
    }

    void closeButtonDismissesWithoutTheAction()
    {
        auto window = makeWindow();
        int pressed = 0;
        SnackBar::show(window.get(), "网络已断开", SnackAction{"重试", [&pressed] { ++pressed; }});
        auto *close = window->findChild<QToolButton *>("SnackBarClose");
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        // The callback must stay untouched: closing is not the same as accepting the offered
        // action.
        QCOMPARE(pressed, 0);
        QVERIFY(showing(window.get()).isEmpty());
    }

    void actionShowingANewMessageKeepsTheNewOne()
    {
        auto window = makeWindow();
        QWidget *anchor = window.get();
        // The action runs while the old bar is still handling its click, and shows a second
        // message on the same window. Closing the old bar must not take the new one with it.
        SnackBar::show(window.get(), "已删除",
                       SnackAction{"撤销", [anchor] { SnackBar::show(anchor, "已恢复"); }});
        QTest::mouseClick(window->findChild<QPushButton *>("SnackBarAction"), Qt::LeftButton);
        const auto bars = showing(window.get());
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->text(), "已恢复");
    }

    void newMessageReplacesTheShownOne()
    {
        auto window = makeWindow();
        // This message has an action and would not time out by itself, so its disappearance below
        // comes from the replacement.
        const QPointer<SnackBar> first =
            SnackBar::show(window.get(), "第一条", SnackAction{"查看", [] {}});
        // The anchor differs from the first call's but lies in the same window, and it is the
        // window that decides which bar is replaced.
        SnackBar::show(window->findChild<QWidget *>("inner"), "第二条");

        const auto bars = showing(window.get());
        QCOMPARE(bars.size(), 1);
        QCOMPARE(bars.first()->findChild<QLabel *>("SnackBarText")->text(), "第二条");
        QTRY_VERIFY(!first);
    }

    void sitsAtTheBottomCentreAndFollowsResizes()
    {
        auto window = makeWindow();
        // Server text must show as written, never as markup.
        SnackBar *bar = SnackBar::show(window.get(), "<b>保存失败</b>");
        auto *label = bar->findChild<QLabel *>("SnackBarText");
        QCOMPARE(label->textFormat(), Qt::PlainText);

        // The bar stays the same while the window grows and shrinks, so each round checks a move
        // and not the first placement. The last size is narrow enough to test the side limits.
        for (const QSize size : {QSize(640, 480), QSize(900, 700), QSize(300, 200)}) {
            window->resize(size);
            const QRect box = bar->geometry();
            // QRect::center() rounds to whole pixels, so one pixel of difference is allowed.
            QVERIFY2(qAbs(box.center().x() - size.width() / 2) <= 1, qPrintable(QString::number(box.center().x())));
            QVERIFY(box.bottom() < size.height());
            // Together with the line before, this leaves a narrow strip: in a window 480 high the
            // bar's last row lies from 441 to 479.
            QVERIFY(box.bottom() > size.height() - 40);
            QVERIFY(box.left() >= 0 && box.right() < size.width());
            // A long text wraps in a narrow window, so the bar has to be at least as tall as the
            // label needs at its present width.
            QVERIFY(box.height() >= label->heightForWidth(label->width()));
        }
    }

    // A message stands above a button held at the window's bottom edge, so that the button
    // stays in sight and takes its click while the message shows.
    void standsAboveAControlAtTheBottomEdge()
    {
        auto window = makeWindow();
        auto *logout = new QPushButton(QStringLiteral("退出登录"));
        window->layout()->addWidget(logout);
        SnackBar::keepClear(logout);
        // Positions mean nothing until the layout has placed the new button, so the test waits
        // until it is in the lower half.
        QTRY_VERIFY(logout->isVisible() && logout->y() > window->height() / 2);
        int clicks = 0;
        connect(logout, &QPushButton::clicked, this, [&clicks] { ++clicks; });

        SnackBar *bar = SnackBar::show(window.get(), QStringLiteral("该设备已退出登录"));
        // Converted to window coordinates, which the bar's geometry uses too, being relative to
        // the window.
        const QRect button(logout->mapTo(window.get(), QPoint(0, 0)), logout->size());
        QVERIFY2(!bar->geometry().intersects(button),
                 qPrintable(QStringLiteral("bar bottom %1, button top %2").arg(bar->geometry().bottom()).arg(button.top())));
        // The click below is sent straight to the button, so it would not notice a bar lying on
        // top; childAt() shows which widget the pointer would really meet.
        QCOMPARE(window->childAt(button.center()), logout);
        QTest::mouseClick(logout, Qt::LeftButton, {}, logout->rect().center());
        QCOMPARE(clicks, 1);
        // A hidden control leaves the bottom to the message again.
        logout->hide();
        // One pixel more makes the bar place itself again, now with the control hidden.
        window->resize(window->width(), window->height() + 1);
        QVERIFY(bar->geometry().bottom() > window->height() - 40);
    }

    // A null anchor is allowed: no bar is made and null comes back, so a caller without a sure
    // anchor must check the result.
    void noWidgetNoMessage()
    {
        QCOMPARE(SnackBar::show(nullptr, "x"), nullptr);
    }
};

QIONGSHU_TEST(SnackBarTest);

#include "snack_bar_test.moc"
