#pragma once

// A sheet docked to the bottom edge of a window over a dimming scrim, that closes with a result.
// It is an overlay inside the window, not a window of its own, so it never runs a nested event loop.

#include "ui/modal_overlay.h"

#include <QCoroTask>
#include <QPointer>

class QVBoxLayout;

class BottomSheet : public ModalOverlay
{
    Q_OBJECT

public:
    // The result of a sheet dismissed by a tap on the scrim, by Esc, or by its window going away.
    static constexpr int dismissed = -1;
    static constexpr int maxSheetWidth = 720;

    // The sheet's height for a window height.
    using Height = std::function<int(int windowHeight)>;

    // Shows `content` (taken over) in a sheet on the window of `anyWidgetInWindow`.
    static BottomSheet *open(QWidget *anyWidgetInWindow, QWidget *content, Height height);

    // Lays `content` out as a sheet's column that starts with the short grab bar.
    static QVBoxLayout *sheetColumn(QWidget *content);

    // The sheet's own rectangle inside the overlay.
    QRect sheetRect() const { return panelRect(); }

    // Closes the sheet with `result`; only the first call counts.
    void finish(int result);

    // Waits until `sheet` closes and yields its result; a sheet already gone yields dismissed.
    static QCoro::Task<int> closedResult(QPointer<BottomSheet> sheet);

Q_SIGNALS:
    void closed(int result);

private:
    BottomSheet(QWidget *window, QWidget *content, Height height);
    ~BottomSheet() override;

    bool m_finished = false;
};
