#pragma once

// The transformed-stars tab (化曜): the natal and flow-year transformed stars laid out under the eleven bodies.

#include "utils/json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class FitLabel;

// Built from the maps the workspace hands over and never changed afterwards: the workspace
// builds a new one for every new chart, mode or theme. It calls no backend.
class PanelHuayao : public QWidget
{
    Q_OBJECT

public:
    // `chart` is the chart the tab shows (treated as empty when null); `liunianChart` the
    // merged flow-year map in liunian mode, else null. Throws MalformedChart when the shensha
    // block or one of the six transformed-star maps holds another JSON type than a map.
    PanelHuayao(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                QWidget *parent = nullptr);

    // The panel, or the build-error view in its place when the chart is malformed.
    static QWidget *create(std::shared_ptr<const Json> chart,
                           std::shared_ptr<const Json> liunianChart, QWidget *parent = nullptr);

    // Keyed by one-character body name.
    using BodyNames = QHash<QString, QString>;
    using BodyLists = QHash<QString, QStringList>;

    // One table's rows: the 果老 row, the 琼枢 row and the remaining names per body, which
    // hold no name of the first two rows and no empty list.
    struct Table
    {
        BodyNames guolao;
        BodyNames qiongshu;
        BodyLists others;

        bool isEmpty() const { return guolao.isEmpty() && qiongshu.isEmpty() && others.isEmpty(); }
        int otherRows() const;
    };

    // 日 月 水 金 火 木 土 计 罗 孛 炁: the columns, left to right.
    static const QStringList &bodies();
    // The one-character name of a body given by either form; empty for anything else.
    static QString bodyOf(const QString &name);

    // Transformed-star name -> body, turned into body -> name; a later name for the same
    // body wins and bodies outside the eleven are dropped.
    static BodyNames _huayaoRevert(const Json &map);
    // Body -> list of names (or one non-empty name), normalised to the eleven bodies; a later
    // entry for the same body replaces the earlier one.
    static BodyLists _extractCombined(const Json &map);
    // The three rows of one table; a name shown in the 果老 or 琼枢 row leaves the other rows
    // under every body.
    static Table tableOf(const Json &guolao, const Json &qiongshu, const Json &combined);

    // Both throw MalformedChart as the constructor does. The flow-year table is none without
    // a flow-year map or when it would be empty.
    static Table natalTable(const Json &chart);
    static std::optional<Table> liunianTable(const Json *liunianChart);

private:
    QWidget *_buildTable(const Table &table);
    FitLabel *_cell(const QString &text, const QColor &colour, int fontSize = 13);
};
