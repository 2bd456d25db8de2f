#pragma once

#include <QWidget>

#include <functional>

class QLabel;

// Stands in for a view whose build failed: a dark panel asking for a restart, nothing more.
class ErrorView : public QWidget
{
    Q_OBJECT

public:
    explicit ErrorView(QWidget *parent = nullptr);

    static QString message();
    static constexpr QRgb panelColor = 0xFF0F1117;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Runs the builder and returns its widget. When the builder throws (or returns nothing) the
// failure goes to the debug console after "[OrvixError] " and an ErrorView is returned in its
// place. A returned widget without a parent is given `parent`.
QWidget *buildOrErrorView(const std::function<QWidget *()> &build, QWidget *parent = nullptr);
