/*
 * Builds the small widgets the case views share, with colours taken from the theme current at the
 * call. The widgets come back without a parent, so the caller must put them in a layout or delete
 * them.
 */
#include "cases/case_panel_parts.h"

#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/panel_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace CasePanelParts {

QWidget *infoRow(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    QLabel *name = PanelParts::textLabel(label, AppTheme::currentTheme().hint, 13);
    // The fixed width lines up the values of stacked rows, and the top alignment keeps the label
    // beside the first line of a value that wraps.
    name->setFixedWidth(72);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QLabel *text = PanelParts::textLabel(value, AppTheme::currentTheme().onSurface, 13);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(name);
    layout->addWidget(text, 1);
    return row;
}

ClickableCard::ClickableCard(std::function<void()> onOpen) : m_onOpen(std::move(onOpen))
{
    setFrameShape(QFrame::StyledPanel);
    setCursor(Qt::PointingHandCursor);
}

void ClickableCard::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must still fall inside the card, so pressing and then dragging off cancels the
    // click. The callback must not be empty, as calling an empty std::function throws.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onOpen();
}

QToolButton *deleteIconButton(const QString &objectName)
{
    auto *remove = new QToolButton;
    remove->setObjectName(objectName);
    remove->setIcon(remove->style()->standardIcon(QStyle::SP_TrashIcon));
    remove->setAccessibleName(QStringLiteral("删除"));
    remove->setToolTip(QStringLiteral("删除"));
    // Tool buttons take focus by Tab alone by default; this adds focus by click.
    remove->setFocusPolicy(Qt::StrongFocus);
    return remove;
}

QWidget *loadingView()
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    auto *ring = new BusyIndicator(AppTheme::currentTheme().primary);
    ring->setAccessibleName(QStringLiteral("加载中"));
    layout->addWidget(ring, 0, Qt::AlignCenter);
    return box;
}

} // namespace CasePanelParts
