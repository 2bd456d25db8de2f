#pragma once

// A layout that places its items left to right and starts a new line when the next one does not fit.

#include <QLayout>
#include <QList>

// Items keep their size hints; a line is as tall as its tallest item. The layout reports its
// height for a given width, so a parent layout gives it the lines it needs.
class FlowLayout : public QLayout
{
public:
    explicit FlowLayout(QWidget *parent = nullptr, int horizontalSpacing = 6, int verticalSpacing = 4);
    ~FlowLayout() override;

    int horizontalSpacing() const { return m_horizontalSpacing; }
    int verticalSpacing() const { return m_verticalSpacing; }
    // Centres each line in the width instead of starting it at the left edge.
    void setCentred(bool centred);
    // Gives every item the width of the widest, so that the lines stand in columns: as many
    // columns as the width holds.
    void setColumns(bool columns);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` when `apply`, and gives the height they take either way.
    int layOut(const QRect &rect, bool apply) const;
    QSize itemSize(const QLayoutItem *item) const;
    int columnWidth() const;

    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing;
    int m_verticalSpacing;
    bool m_centred = false;
    bool m_columns = false;
};
