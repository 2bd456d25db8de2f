#include "ui/bottom_sheet.h"

#include "theme/app_theme.h"
#include "ui/outcome.h"

#include <QCoroSignal>
#include <QFrame>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCornerRadius = 16;
const QColor kScrim(0, 0, 0, 96);

} // namespace

BottomSheet *BottomSheet::open(QWidget *anyWidgetInWindow, QWidget *content, Height height)
{
    QWidget *window = anyWidgetInWindow->window();
    auto *sheet = new BottomSheet(window, content, std::move(height));
    sheet->place();
    sheet->show();
    sheet->raise();
    content->setFocus(Qt::PopupFocusReason);
    if (!content->hasFocus())
        sheet->setFocus(Qt::PopupFocusReason);
    return sheet;
}

QVBoxLayout *BottomSheet::sheetColumn(QWidget *content)
{
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(8);
    auto *grab = new QFrame(content);
    grab->setFixedSize(40, 4);
    grab->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                            .arg(AppTheme::currentTheme().divider.name(QColor::HexArgb)));
    column->addWidget(grab, 0, Qt::AlignHCenter);
    return column;
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, Height height)
    : QWidget(window)
    , m_window(window)
    , m_content(content)
    , m_height(std::move(height))
{
    setObjectName(QStringLiteral("BottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose);
    content->setParent(this);
    content->setAutoFillBackground(false);
    window->installEventFilter(this);
}

BottomSheet::~BottomSheet()
{
    // Torn down unanswered, e.g. with its window.
    if (!m_finished) {
        m_finished = true;
        Q_EMIT closed(dismissed);
    }
}

QRect BottomSheet::sheetRect() const
{
    const int sheetHeight = std::clamp(m_height(height()), 0, height());
    const int sheetWidth = std::min(width(), maxSheetWidth);
    return QRect((width() - sheetWidth) / 2, height() - sheetHeight, sheetWidth, sheetHeight);
}

void BottomSheet::place()
{
    if (!m_window)
        return;
    setGeometry(m_window->rect());
    const QRect sheet = sheetRect();
    // The content sits below the rounded corners' curve.
    m_content->setGeometry(sheet.adjusted(0, kCornerRadius / 2, 0, 0));
}

void BottomSheet::finish(int result)
{
    if (m_finished)
        return;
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
    connect(sheet, &BottomSheet::closed, &outcome, &Outcome::settle);
    const int result = co_await qCoro(&outcome, &Outcome::settled);
    co_return result;
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), kScrim);
    const QRect sheet = sheetRect();
    QPainterPath path;
    path.addRoundedRect(QRectF(sheet).adjusted(0, 0, 0, kCornerRadius), kCornerRadius,
                        kCornerRadius);
    painter.fillPath(path, AppTheme::currentTheme().surface);
}

void BottomSheet::mousePressEvent(QMouseEvent *event)
{
    // A press on the scrim dismisses; presses on the sheet itself are taken and dropped.
    if (!sheetRect().contains(event->position().toPoint()))
        finish(dismissed);
    event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(dismissed);
        return;
    }
    QWidget::keyPressEvent(event);
}

