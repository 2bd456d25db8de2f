#pragma once

#include <QWidget>

// A plain page that names a screen still to come.
class PlaceholderPage : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderPage(const QString &title, QWidget *parent = nullptr);
};
