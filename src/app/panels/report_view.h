#pragma once

// Draws the summary cards' items as widgets, in the colours of the star-chart colour set in force.

#include "panels/report_cards.h"

#include <QWidget>

class StarChartColors;

namespace VudezidReport {

// The items one below the other, top-aligned; meant to sit in a vertical scroll area. The
// palace grids keep their cells 1.7 times as wide as high, so the view's height follows its
// width.
class SummaryReportView : public QWidget
{
    Q_OBJECT

public:
    SummaryReportView(const QList<SummaryItem> &items, const StarChartColors &colors,
                      QWidget *parent = nullptr);

    // One widget for one item.
    static QWidget *render(const SummaryItem &item, const StarChartColors &colors);
};

} // namespace VudezidReport
