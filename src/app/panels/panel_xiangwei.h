#pragma once

// The positions tab (相位): per body its mansion, palace and state words and its ephemeris coordinate, the lingfan results on lingfan charts, and the same for the flow year.

#include "utils/json.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QVBoxLayout;

// Built from the maps the workspace hands over and never changed afterwards: the workspace
// builds a new one for every new chart, mode, theme or colour choice. It calls no backend.
class PanelXiangwei : public QWidget
{
    Q_OBJECT

public:
    // State word -> colour the user chose; null when the user chose none.
    using MotionColors = std::shared_ptr<const QHash<QString, QColor>>;

    // `chart`: the chart the tab shows; `liunianChart`: the merged flow-year map in liunian
    // mode, else null. Throws MalformedChart when a value the tab reads holds another JSON
    // type than it reads.
    PanelXiangwei(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                  MotionColors motionColors, QWidget *parent = nullptr);

    // The panel, or the build-error view in its place when the chart is malformed.
    static QWidget *create(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> liunianChart,
                           MotionColors motionColors, QWidget *parent = nullptr);

    // One row of the bodies table.
    struct Body
    {
        QString shortName;  // 日 … 炁, the row's label
        QString lookupName; // 日 月 水星 … 紫炁, as the lingfan rows name it
        QString ephemerisLabel;
    };
    static const QList<Body> &bodies();

    // Degrees-minutes-seconds and hours-minutes-seconds of a longitude, each part truncated,
    // taken modulo 360 so that negative and overfull values read as their place on the circle.
    static QString _degToDMS(double degrees);
    static QString _degToHMS(double degrees);
    // "---°--'--\"": the coordinate of a body the chart lacks.
    static QString coordinatePlaceholder();
    // "赤经" for the mansion methods that work on the equator, else "黄经".
    static QString coordinateWord(const Json &chart);

    struct Chip
    {
        QString text;
        QColor colour;
    };
    // The state words of a `status` value as drawn: a missing status is one "-".
    static QList<Chip> statusChips(const Json &status, const MotionColors &motionColors);
    // The colour of a state word in the panel's own table; 0xFFF5F5F7 for any other word.
    static QColor statusColor(const QString &word);

    struct WeightMark
    {
        QString mark;
        QColor colour;
    };
    static WeightMark weightMark(qint64 weight);
    // "北0.00°", "南1.23°".
    static QString latitudeText(double latitude);

private:
    // Planet entries by body, for the eleven bodies only.
    using PlanetIndex = QHash<QString, const Json *>;
    static PlanetIndex indexPlanets(const Json &planets);

    QWidget *_buildLingfan(const Json &lingfan);
    QWidget *_buildLingfanStarDegrees(const Json &planets);
    QWidget *_buildXiuTable(const Json &chart);
    QWidget *_buildSection(const Json &planets, const QString &title);
    QWidget *_buildXingLi(const Json &planets, const QString &title, const QString &word);
    QWidget *_th(const QString &text);
    QWidget *_statusWidgets(const Json &status);

    MotionColors m_motionColors;
};
