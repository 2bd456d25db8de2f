/*
 * Checks that a widget builder which throws or returns null is replaced by an ErrorView under the
 * given parent, with the failure logged as a warning, and that a successful builder's widget is
 * handed back. The failing builders come from a table, each with a pattern for its log text. The
 * last test checks the view's colours and alignment under an application style sheet.
 */
#include "support/test_suite.h"

#include "ui/error_view.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

// Derived from a standard exception to show that the log names the type thrown and not its base.
// The pattern's .* leaves room for the namespace prefix.
struct MalformedChart : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

} // namespace

class ErrorViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failedBuildGivesTheErrorView_data()
    {
        QTest::addColumn<std::function<QWidget *()>>("build");
        QTest::addColumn<QString>("logged");

        QTest::newRow("typed exception")
            << std::function<QWidget *()>([]() -> QWidget * { throw MalformedChart("bad value"); })
            << R"(^\[OrvixError\] bad value\nexception type: .*MalformedChart$)";
        QTest::newRow("standard exception")
            << std::function<QWidget *()>([]() -> QWidget * { throw std::out_of_range("宫位 13"); })
            << R"(^\[OrvixError\] 宫位 13\nexception type: std::out_of_range$)";
        // An int carries no message, so the pattern asks only for some text and the type name.
        QTest::newRow("not an exception class")
            << std::function<QWidget *()>([]() -> QWidget * { throw 42; })
            << R"(^\[OrvixError\] .+\nexception type: int$)";
        // Nothing is thrown here, so no type line is demanded, and the pattern is left open at the
        // end.
        QTest::newRow("no widget")
            << std::function<QWidget *()>([]() -> QWidget * { return nullptr; })
            << R"(^\[OrvixError\] .+)";
    }

    void failedBuildGivesTheErrorView()
    {
        QFETCH(std::function<QWidget *()>, build);
        QFETCH(QString, logged);

        QWidget parent;
        // Registered before the build, because the warning comes during it; the test also fails if
        // no message matches.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(logged));
        QWidget *view = buildOrErrorView(build, &parent);
        QVERIFY(qobject_cast<ErrorView *>(view));
        QCOMPARE(view->parentWidget(), &parent);

        // The failure stays in the log: the view says only that a restart is needed.
        const auto labels = view->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first()->text(), "应用遇到问题，请重启应用");
    }

    void successfulBuildIsReturned()
    {
        QWidget parent;
        QWidget *built = nullptr;
        // The label is created without a parent, so the parent checked below must have been set by
        // buildOrErrorView().
        QWidget *view = buildOrErrorView([&built] { return built = new QLabel("命盘"); }, &parent);
        QCOMPARE(view, built);
        QCOMPARE(view->parentWidget(), &parent);
    }

    void looksLikeTheDarkPanel()
    {
        // The application's style sheet is in force, as in the running client.
        qApp->setStyleSheet(QStringLiteral("QPushButton { padding: 16px; }"));
        ErrorView view;
        view.resize(360, 240);
        const QImage image = view.grab().toImage();
        QCOMPARE(image.pixelColor(4, 4), QColor(0x0F, 0x11, 0x17));

        auto *label = view.findChild<QLabel *>();
        label->ensurePolished();
        const QColor ink = label->palette().color(QPalette::WindowText);
        // The colour is read before the sheet is removed, and the sheet is removed before the
        // checks: a failing check returns at once and would leave it in force for later tests.
        qApp->setStyleSheet(QString());
        QCOMPARE(ink.rgb(), qRgb(255, 255, 255));
        // The tolerance allows for rounding: in eight bits 0.7 becomes 178 or 179 of 255, about
        // 0.698 or 0.702.
        QVERIFY(qAbs(ink.alphaF() - 0.7) < 0.01);
        QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
};

QIONGSHU_TEST(ErrorViewTest);

#include "error_view_test.moc"
