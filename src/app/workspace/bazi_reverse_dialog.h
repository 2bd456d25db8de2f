#pragma once

// The four-pillar reverse search: eight pillar characters and a range of years go to the backend,
// which lists the dates whose pillars match; a picked date goes to the birth-data form.

#include "utils/json.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class ApiService;
class BusyButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace BaziReverseRules {

const QStringList &stems();
const QStringList &branches();

// The range checks in their order; the message of the first that fails, or none.
std::optional<QString> checkRange(const QString &startText, const QString &endText);
// The query map: the eight characters year to hour, then the two years.
Json query(const QStringList &stems, const QStringList &branches, int startYear, int endYear);
// 1988-03-05 07:30: the year as a plain number, the rest zero-filled to two digits.
QString matchLine(const Json &match);
// The matches, in their order, whose year, month and day name a day of the calendar: the form
// can take nothing else.
Json datedMatches(const Json &matches);

} // namespace BaziReverseRules

// The list of matches; a tap on one reports its row.
class BaziResultsDialog : public QDialog
{
    Q_OBJECT

public:
    BaziResultsDialog(const Json &matches, QWidget *parent);

    QListWidget *list() const { return m_list; }
    // The message shown when nothing matched; null otherwise.
    QLabel *emptyMessage() const { return m_empty; }

Q_SIGNALS:
    void picked(int row);

private:
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
};

class BaziReverseDialog : public QDialog
{
    Q_OBJECT

public:
    using OnReversePicked = std::function<void(int year, int month, int day, int hour, int minute)>;

    BaziReverseDialog(ApiService &api, OnReversePicked onReversePicked, QWidget *parent);

    // Opens the dialog; completes when it closes. Callers need not wait.
    static QCoro::Task<void> show(QWidget *context, ApiService &api, OnReversePicked onReversePicked);

    // Pillar 0 is the year, 3 the hour.
    QComboBox *stemBox(int pillar) const { return m_stems.at(pillar); }
    QComboBox *branchBox(int pillar) const { return m_branches.at(pillar); }
    QLineEdit *startField() const { return m_start; }
    QLineEdit *endField() const { return m_end; }
    BusyButton *queryButton() const { return m_query; }
    QLabel *errorLabel() const { return m_error; }
    bool isBusy() const { return m_busy; }
    BaziResultsDialog *resultsDialog() const { return m_results; }

    QCoro::Task<void> _query();

private:
    void setError(const std::optional<QString> &error);
    void showResults(const Json &matches);
    void pick(const Json &match);

    ApiService &m_api;
    OnReversePicked m_onReversePicked;
    QList<QComboBox *> m_stems;
    QList<QComboBox *> m_branches;
    QLineEdit *m_start;
    QLineEdit *m_end;
    BusyButton *m_query;
    QLabel *m_error;
    bool m_busy = false;
    QPointer<BaziResultsDialog> m_results;
};
