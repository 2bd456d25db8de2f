#pragma once

// A vertical wheel of entries that the user drags, flicks with the mouse wheel or steps with the
// keys; it snaps to one entry and tells a tap on an entry from a drag.

#include <QStringList>
#include <QWidget>

#include <optional>

class WheelPicker : public QWidget
{
    Q_OBJECT

public:
    static constexpr int itemHeight = 34;
    static constexpr int visibleRows = 5;
    // A press that moves less than this (on the screen) is a tap.
    static constexpr double tapSlop = 8;

    explicit WheelPicker(QWidget *parent = nullptr);

    void setItems(const QStringList &items);
    const QStringList &items() const { return m_items; }

    // Stands on `index` (clamped to the entries) without reporting it: a value changed outside
    // the wheel recentres it.
    void setCurrentIndex(int index);
    int currentIndex() const { return m_index; }
    // Moves to `index` as the user's choice: reports it when it differs from the current one.
    void settleOn(int index);
    QString currentText() const;
    // The number an entry stands for, as a screen reader hears it: the entry's own when it is
    // one, else its place counted from 1 (正月 is 1).
    int valueAt(int index) const;

    // Drag offsets are multiplied by this before they move the wheel.
    void setSensitivity(double sensitivity) { m_sensitivity = sensitivity; }
    double sensitivity() const { return m_sensitivity; }

    // The entry drawn at `y` of the widget while the wheel stands still, or none.
    std::optional<int> indexAt(double y) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The user brought the wheel to rest on another entry.
    void settled(int index);
    // The user tapped an entry (Enter or Space tap the current one).
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int clampIndex(int index) const;
    double maxOffset() const;

    QStringList m_items;
    int m_index = 0;
    // The scroll position in pixels: index × itemHeight while at rest.
    double m_offset = 0;
    double m_sensitivity = 1;
    std::optional<QPointF> m_pressAt;
    double m_pressOffset = 0;
    bool m_dragging = false;
    int m_wheelRemainder = 0;
};
