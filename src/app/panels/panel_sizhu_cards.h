#pragma once

// The full bazi cards: the four-pillar table, the 胎元/命宫/身宫 table and the luck-period and flow-year timelines of a `bazi_full` block.

#include "chart/bazi_result.h"
#include "utils/json.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;

// Shows every value as the backend sends it; only the shensha are gathered per pillar by
// branch and the colours chosen from the values. Built once, never changed.
class BaziFullCards : public QWidget
{
    Q_OBJECT

public:
    // Throws MalformedChart when a pillar or detail is no map, a kongwang or cang_gan no list,
    // or an entry of cang_gan, dayun or liunian no map.
    explicit BaziFullCards(std::shared_ptr<const Json> baziFull, QWidget *parent = nullptr);

    // The cards, or the build-error view in their place when the block is malformed.
    static QWidget *create(std::shared_ptr<const Json> baziFull, QWidget *parent = nullptr);

    // One hidden stem of a pillar.
    struct HiddenStem
    {
        QString gan;
        QString wuxing;
        QString shishen;
        bool tou = false;
    };

    // A pillar, or one of the three details, as the rows show it.
    struct Pillar
    {
        QString gan;
        QString zhi;
        QList<HiddenStem> cangGan;
        QString nayin;
        QString kongwang; // the void branches joined without separator
        QString changsheng;
        QString zizuo;

        // Throws MalformedChart as the constructor does; missing keys read as empty.
        static Pillar read(const Json &map);
    };

    // The element (木 火 土 金 水) of a stem or a branch; empty for anything else.
    static QString elementOf(const QString &stemOrBranch);
    // Red for the inauspicious names, green for the auspicious ones, otherwise none (invalid),
    // which the cards draw in textSecondary.
    static QColor _shenshaColor(const QString &name);
    // The shensha names of each position, given the positions' branches in column order: the
    // names of the nianzhi, rigan and rizhu groups whose branch (or one of whose branches) is
    // the position's, each once, in order of first appearance.
    static QList<QStringList> _shenshaForZhiMap(const BaziFullResponse &full, const QStringList &branches);

private:
    QWidget *_buildMainTable(const BaziFullResponse &full);
    QWidget *_buildTaiYuanMingGongTable(const BaziFullResponse &full);
    QWidget *_dayunLiunian(const BaziFullResponse &full);
    QWidget *_timelineTable(const QString &title, const Json &entries, bool luckPeriods);

    void _headerRow(QGridLayout *grid, const QStringList &headings, const QStringList &captions);
    void _labeledRow(QGridLayout *grid, const QString &label, const QList<QWidget *> &cells);
    // The rows 天干 to 神煞, shared by both tables.
    void _pillarRows(QGridLayout *grid, const QList<Pillar> &pillars, const QList<QStringList> &shensha,
                     int highlightedColumn);

    QWidget *_ganCell(const QString &gan, bool highlight = false);
    QWidget *_zhiCell(const QString &zhi);
    QWidget *_cangGanCell(const QList<HiddenStem> &stems);
    QWidget *_zhishenCell(const QList<HiddenStem> &stems);
    QWidget *_nayinCell(const QString &nayin);
    QWidget *_kongwangCell(const QString &kongwang);
    QWidget *_plainCell(const QString &text);
    QWidget *_shenshaCell(const QStringList &names);
    QWidget *_riZhuLabel();

    int m_rows = 0; // grid rows used by the table being built
};
