#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QLabel;
class QMouseEvent;
class QToolButton;
class QWidget;

// Pieces shared by the archives panel and the case library.
namespace CasePanelParts {

// A label row of the detail views: the label in the hint colour, the value as plain text.
QWidget *infoRow(const QString &label, const QString &value);

// A framed card that opens its case when clicked outside its own buttons; the buttons inside
// carry the keyboard and screen-reader access.
class ClickableCard : public QFrame
{
public:
    explicit ClickableCard(std::function<void()> onOpen);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onOpen;
};

// The trash-can button of a card, named "删除" for screen readers.
QToolButton *deleteIconButton(const QString &objectName);

// A centred turning ring in the primary colour, named for screen readers.
QWidget *loadingView();

} // namespace CasePanelParts
