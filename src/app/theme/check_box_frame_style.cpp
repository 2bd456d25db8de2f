#include "theme/check_box_frame_style.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// The platform style draws the frame a shade off the window colour, which on the dark page is
// darker still and on the paper page barely darker: an empty box all but vanishes. The frame is
// drawn again over the style's own, on the same pixels, so the box keeps its size and its tick.
class FramedCheckBoxStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox)
            return;
        const bool enabled = option->state & State_Enabled;
        const QColor frame = enabled ? option->palette.color(QPalette::PlaceholderText)
                                     : option->palette.color(QPalette::Disabled, QPalette::Text);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setPen(QPen(frame, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect.adjusted(0, 0, -1, -1)));
        painter->restore();
    }
};

QPointer<QStyle> installed;

} // namespace

void CheckBoxFrameStyle::install()
{
    if (installed)
        return;
    auto *style = new FramedCheckBoxStyle;
    installed = style;
    QApplication::setStyle(style);
}
