#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

struct SnackAction
{
    QString label;
    std::function<void()> onPressed;
};

// A short message overlaid on the bottom of a window; with an action it stays until handled.
class SnackBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds autoHideDelay{4000};

    // Shows the message on the window of `anyWidgetInWindow`, replacing the one shown there.
    // Returns nullptr when there is no widget to find a window from.
    static SnackBar *show(QWidget *anyWidgetInWindow, const QString &text,
                          std::optional<SnackAction> action = {});

    // Messages stand above `control`, a control held at the window's bottom edge, while it is
    // shown, instead of over it.
    static void keepClear(QWidget *control);

    QString text() const;
    void dismiss();
    // For messages that must stand out (an error in red) or go sooner than the default.
    void setBackground(const QColor &colour);
    void setTextPixelSize(int pixels);
    // A message without an action hides after this time instead of the standard one.
    void setDuration(std::chrono::milliseconds duration);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, std::optional<SnackAction> action);

    void place();
    void runAction();

    QPointer<QWidget> m_window;
    QLabel *m_text;
    QPushButton *m_actionButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QTimer *m_hideTimer = nullptr;
    QColor m_background;
    std::function<void()> m_onPressed;
    bool m_dismissed = false;
};
