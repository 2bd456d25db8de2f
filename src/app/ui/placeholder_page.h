#pragma once

#include <QWidget>

// A plain page that names a screen still to come.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    // With `withBack`, a back button returns to the page below on the navigator.
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
    PlaceholderPage(const QString &title, bool withBack, QWidget *parent = nullptr);
};
