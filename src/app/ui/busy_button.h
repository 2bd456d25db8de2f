#pragma once

#include <QPushButton>

class BusyIndicator;

// A button that shows a small turning ring instead of its label, and takes no clicks, while its
// work runs.
class BusyButton : public QPushButton
{
    Q_OBJECT

public:
    BusyButton(const QString &label, const QColor &ringColour, QWidget *parent = nullptr);

    void setBusy(bool busy);
    // The label shown whenever the button is not busy.
    void setLabel(const QString &label);
    bool isBusy() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_label;
    BusyIndicator *m_ring;
};
