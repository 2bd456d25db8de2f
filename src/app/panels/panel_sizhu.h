#pragma once

// The four-pillars tab (四柱): solar terms, birth dates, pillars, child limit, luck periods, the flow year, and the full bazi cards when the chart has them.

#include "utils/json.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QVBoxLayout;

// Built from the maps the workspace hands over and never changed afterwards: the workspace
// builds a new one for every new chart, mode or theme. It calls no backend.
//
// A malformed chart fails the whole tab, except inside the `bazi_full` block: a malformed
// block replaces only the cards with the build-error view, and the rows above stay.
class PanelSizhu : public QWidget
{
    Q_OBJECT

public:
    // `chart`: the chart the tab shows; `natalChart`: the natal chart, read in preference when
    // given; `liunianChart`: the merged flow-year map in liunian mode, else null; `baziFull`:
    // the natal `bazi_full` block or null. Throws MalformedChart when a block the tab reads
    // holds another JSON type than it reads.
    PanelSizhu(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> natalChart,
               std::shared_ptr<const Json> liunianChart, std::shared_ptr<const Json> baziFull,
               QWidget *parent = nullptr);

    // The panel, or the build-error view in its place when the chart is malformed.
    static QWidget *create(std::shared_ptr<const Json> chart, std::shared_ptr<const Json> natalChart,
                           std::shared_ptr<const Json> liunianChart, std::shared_ptr<const Json> baziFull,
                           QWidget *parent = nullptr);

    // "2001-03-05" -> "2001年3月5日"; a text that is not three parts joined by "-" unchanged.
    static QString _fmtYmd(const QString &text);
    // The 童限 row's value from a `dongwei` block; none without chuxian_year. Throws
    // MalformedChart when one of the three ages is no number.
    static std::optional<QString> childLimitText(const Json &dongwei);
    // The 起运 row's value from a `dayun` block; none unless qiyun_years and qiyun_date are
    // both present.
    static std::optional<QString> qiyunText(const Json &dayun);
    // The age column of the luck-period card: start_age as an integer padded to two digits,
    // followed by 岁.
    static QString dayunAgeText(const Json &startAge);

private:
    QWidget *_row(const QString &label, const QString &value);
    QWidget *_bzRow(const QStringList &texts, const QColor &colour, int size);
    QWidget *_dayunCard(const Json &entries, const QString &direction);
    QWidget *divider();

    QVBoxLayout *m_column = nullptr;
};
