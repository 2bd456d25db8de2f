#include "plugins/desktop_brightness.h"
#include "host_test_mode.h"
#include "support/test_suite.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class DesktopBrightnessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { m_original = QApplication::palette(); }
    void cleanup() { QApplication::setPalette(m_original); }

    void signalsOnlyWhenDarknessFlips()
    {
        QApplication::setPalette(paletteWithWindow(QColor(239, 239, 239)));
        DesktopBrightness brightness;
        QSignalSpy changed(&brightness, &PlatformBrightness::changed);
        QVERIFY(!brightness.isDark());

        QApplication::setPalette(paletteWithWindow(QColor(30, 30, 30)));
        QCOMPARE(changed.count(), 1);
        QVERIFY(brightness.isDark());

        // Another dark shade, and the boundary on the dark side: no flip.
        QApplication::setPalette(paletteWithWindow(QColor(127, 127, 127)));
        QCOMPARE(changed.count(), 1);
        QVERIFY(brightness.isDark());

        QApplication::setPalette(paletteWithWindow(QColor(128, 128, 128)));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!brightness.isDark());
    }

private:
    QPalette m_original;
};

QIONGSHU_TEST(DesktopBrightnessTest);

#include "desktop_brightness_test.moc"
