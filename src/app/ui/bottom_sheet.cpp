/*
 * Puts content in an overlay docked to the bottom edge and turns the ways it can end, a call of
 * finish(), a dismissal or destruction, into one closed() signal. A caller opens the sheet, which
 * also places the keyboard focus, and then awaits closedResult(). Taps outside and Esc go through
 * finish() as well, and m_finished holds the signal to one emission per sheet.
 */
#include "ui/bottom_sheet.h"

#include "theme/app_theme.h"
#include "ui/outcome.h"

#include <QCoroSignal>
#include <QFrame>
#include <QVBoxLayout>

namespace {

constexpr int kCornerRadius = 16;

ModalOverlay::Geometry sheetGeometry(BottomSheet::Height height)
{
    ModalOverlay::Geometry geometry;
    geometry.placement = ModalOverlay::Placement::bottom;
    geometry.verticalMargin = 0;
    geometry.cornerRadius = kCornerRadius;
    geometry.sheetHeight = std::move(height);
    geometry.maxSheetWidth = BottomSheet::maxSheetWidth;
    // The content sits below the rounded corners' curve.
    geometry.contentTopInset = kCornerRadius / 2;
    return geometry;
}

// The content's first control in the Tab order, or null when it has none.
QWidget *firstTabStop(QWidget *content)
{
    // The focus chain is a ring that also runs through widgets outside the content, so those are
    // skipped and the walk ends on returning to the content. isVisibleTo() does not depend on the
    // window itself being shown.
    for (QWidget *widget = content->nextInFocusChain(); widget != content; widget = widget->nextInFocusChain())
        if (content->isAncestorOf(widget) && widget->isEnabled() && widget->isVisibleTo(content)
            && (widget->focusPolicy() & Qt::TabFocus))
            return widget;
    return nullptr;
}

} // namespace

BottomSheet *BottomSheet::open(QWidget *anyWidgetInWindow, QWidget *content, Height height)
{
    auto *sheet = new BottomSheet(anyWidgetInWindow->window(), content, std::move(height));
    // On a control, where the user sees it; the bare content shows no focus.
    QWidget *first = firstTabStop(content);
    QWidget *focused = first ? first : content;
    focused->setFocus(Qt::PopupFocusReason);
    if (!focused->hasFocus())
        sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

QVBoxLayout *BottomSheet::sheetColumn(QWidget *content)
{
    // Installs the layout on the content, which must not have one yet.
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);
    auto *grab = new QFrame(content);
    grab->setFixedSize(40, 4);
    // HexArgb keeps the divider's alpha, which the plain #RRGGBB form would drop.
    grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(AppTheme::currentTheme().divider.name(QColor::HexArgb)));
    column->addWidget(grab, 0, Qt::AlignHCenter);
    return column;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, Height height)
    : ModalOverlay(window, content, sheetGeometry(std::move(height)))
{
    setObjectName(QStringLiteral("BottomSheet"));
    // Esc reaches the sheet even when its content takes no focus.
    setFocusPolicy(Qt::StrongFocus);
    content->setAutoFillBackground(false);
    connect(this, &ModalOverlay::tappedOutside, this, [this] { finish(dismissed); });
    connect(this, &ModalOverlay::escapePressed, this, [this] { finish(dismissed); });
}

BottomSheet::~BottomSheet()
{
    // Torn down unanswered, e.g. with its window.
    if (!m_finished) {
        m_finished = true;
        // This still reaches receivers, because the QObject base that holds the connections is
        // destroyed after this body.
        Q_EMIT closed(dismissed);
    }
}

void BottomSheet::finish(int result)
{
    if (m_finished)
        return;
    // Set before the signal, so a slot that calls finish() again returns at once and the
    // destructor later emits nothing.
    m_finished = true;
    hide();
    Q_EMIT closed(result);
    close();
}

QCoro::Task<int> BottomSheet::closedResult(QPointer<BottomSheet> sheet)
{
    if (!sheet)
        co_return dismissed;
    Outcome outcome;
    // The receiver lives in the coroutine's frame, so the result arrives even when the sheet emits
    // it from its destructor.
    connect(sheet, &BottomSheet::closed, &outcome, &Outcome::settle);
    const int result = co_await qCoro(&outcome, &Outcome::settled);
    co_return result;
}
