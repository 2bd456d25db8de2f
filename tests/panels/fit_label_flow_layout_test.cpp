/*
 * Checks the label that scales its text down to its width and the layout that breaks a row of
 * widgets into lines. The label is judged by its reported scale and by the columns of a painted
 * picture that hold ink, so a text cut off at one end is noticed. The layout is judged by its
 * height for a given width and by the positions it gives to boxes of fixed size, which makes the
 * expected numbers independent of fonts.
 */
#include "support/test_suite.h"

#include "ui/fit_label.h"
#include "ui/flow_layout.h"

#include <QImage>
#include <QPainter>
#include <QTest>

namespace {

// The columns of the picture that hold any pixel darker than the white background.
QList<int> inkedColumns(const QImage &image)
{
    // Columns come out in ascending order and at most once, because the inner loop stops at the
    // first dark pixel. So first() and last() are the left and right edges of the ink. Grey runs
    // from 0 to 255, and faint smoothing at 160 or above does not count.
    QList<int> columns;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 160) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

QImage paint(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, which would otherwise cover the white
    // that inkedColumns measures against.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Made without a parent: adding it to a layout moves it under the layout's widget, which then
// deletes it.
QWidget *box(int width, int height)
{
    auto *widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

} // namespace

class FitLabelFlowLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitLabelShrinksTextToItsWidthAndNeverGrowsIt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shrunk");

        QTest::newRow("fits") << QStringLiteral("天禄") << 120 << false;
        QTest::newRow("too long") << QStringLiteral("天禄天暗天福天耗天荫天贵") << 40 << true;
        QTest::newRow("latin, too long") << QStringLiteral("longitude_level") << 30 << true;
    }

    void fitLabelShrinksTextToItsWidthAndNeverGrowsIt()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, shrunk);

        FitLabel label(text);
        QFont font = label.font();
        font.setPixelSize(13);
        label.setFont(font);
        label.setColor(Qt::black);
        // The height comes from the hint after the 13 pixel font is set, so only the width can
        // force the text to shrink.
        label.resize(width, label.sizeHint().height());

        const qreal scale = label.textScale();
        QCOMPARE(scale < 1, shrunk);
        QVERIFY(scale > 0);

        // Whatever the scale, the ink lies inside the label and reaches both halves of it when
        // shrunk: the text is scaled as a whole, not clipped at one end.
        const QList<int> ink = inkedColumns(paint(label));
        QVERIFY(!ink.isEmpty());
        QVERIFY(ink.first() >= 0 && ink.last() < width);
        if (shrunk) {
            // Integer division sets the limits: at width 40 the ink must start before column 10
            // and end after column 30; at width 30 the limits are 7 and 22.
            QVERIFY2(ink.first() < width / 4, qPrintable(QString::number(ink.first())));
            QVERIFY2(ink.last() > width * 3 / 4, qPrintable(QString::number(ink.last())));
        }
    }

    void fitLabelShowsMarkupAsItIs()
    {
        // Server texts go through these labels: markup must not vanish into formatting.
        FitLabel plain(QStringLiteral("<b>x</b>"));
        QFont font = plain.font();
        font.setPixelSize(13);
        plain.setFont(font);
        FitLabel bare(QStringLiteral("x"));
        bare.setFont(font);
        // Read as formatting, the tags would vanish and both labels would be about equally wide.
        // Shown literally there are eight characters against one, so a factor of three leaves room
        // for narrow glyphs.
        QVERIFY(plain.sizeHint().width() > 3 * bare.sizeHint().width());
    }

    void flowLayoutWrapsAtTheWidth_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QList<QPoint>>("positions");

        // Five 40×20 boxes, 6 apart across and 4 apart down.
        QTest::newRow("one line") << false << 300 << 20
                                  << QList<QPoint>{{0, 0}, {46, 0}, {92, 0}, {138, 0}, {184, 0}};
        // Two boxes need 40 + 6 + 40 = 86, and a third would end at 132. Five boxes make three
        // lines: 3 × 20 + 2 × 4 = 68.
        QTest::newRow("two per line") << false << 100 << 68
                                      << QList<QPoint>{{0, 0}, {46, 0}, {0, 24}, {46, 24}, {0, 48}};
        // A line that ends exactly at the width still fits, so no gap may be counted after its
        // last box.
        QTest::newRow("exactly two fit") << false << 86 << 68
                                         << QList<QPoint>{{0, 0}, {46, 0}, {0, 24}, {46, 24}, {0, 48}};
        // A box too wide for the line still gets a line to itself: 5 × 20 + 4 × 4 = 116.
        QTest::newRow("narrower than a box") << false << 30 << 116
                                             << QList<QPoint>{{0, 0}, {0, 24}, {0, 48}, {0, 72}, {0, 96}};
        // Centred, each line stands in the middle of the width by itself; a box wider than the
        // width keeps to its left edge.
        QTest::newRow("centred, one line") << true << 300 << 20
                                           << QList<QPoint>{{38, 0}, {84, 0}, {130, 0}, {176, 0}, {222, 0}};
        // A full line leaves 100 - 86 = 14, so it starts at 7; the last box stands alone at (100 -
        // 40) / 2 = 30.
        QTest::newRow("centred, two per line") << true << 100 << 68
                                               << QList<QPoint>{{7, 0}, {53, 0}, {7, 24}, {53, 24}, {30, 48}};
        // Plain centring would give (30 - 40) / 2 = -5; the start is held at 0.
        QTest::newRow("centred, narrower than a box") << true << 30 << 116
                                                      << QList<QPoint>{{0, 0}, {0, 24}, {0, 48}, {0, 72}, {0, 96}};
    }

    void flowLayoutWrapsAtTheWidth()
    {
        QFETCH(bool, centred);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QList<QPoint>, positions);

        QWidget holder;
        auto *flow = new FlowLayout(&holder, 6, 4);
        flow->setCentred(centred);
        QList<QWidget *> boxes;
        for (int i = 0; i < positions.size(); ++i) {
            boxes.append(box(40, 20));
            flow->addWidget(boxes.last());
        }
        // Asked before any geometry is set, so the height must follow from the width argument
        // alone.
        QCOMPARE(flow->heightForWidth(width), height);
        holder.resize(width, height);
        // Called directly, so the boxes are placed without an event loop. The holder is not shown
        // here, and its boxes must count all the same.
        flow->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < positions.size(); ++i)
            QCOMPARE(boxes.at(i)->pos(), positions.at(i));
    }

    void flowLayoutSkipsHiddenItemsAndTakesNoRoomWhenEmpty()
    {
        QWidget holder;
        auto *flow = new FlowLayout(&holder, 6, 4);
        QCOMPARE(flow->heightForWidth(100), 0);

        QWidget *first = box(40, 20);
        QWidget *hidden = box(40, 20);
        QWidget *third = box(40, 20);
        flow->addWidget(first);
        flow->addWidget(hidden);
        flow->addWidget(third);
        // Hidden explicitly, so showing the holder below does not bring it back.
        hidden->hide();
        holder.show();
        flow->setGeometry(QRect(0, 0, 100, 20));
        QCOMPARE(flow->heightForWidth(100), 20);
        // 46 is one box and one gap. A gap kept for the hidden box would give 52, and the whole
        // box would push the third onto a second line.
        QCOMPARE(third->pos(), QPoint(46, 0));
    }
};

QIONGSHU_TEST(FitLabelFlowLayoutTest);
#include "fit_label_flow_layout_test.moc"
