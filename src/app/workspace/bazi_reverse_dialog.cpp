/*
 * Searches for birth dates that match eight chosen pillar characters. The main dialog checks the
 * year range, sends the query through ApiService, drops matches that are not calendar days and
 * opens a second dialog with the rest. A chosen row comes back as an index into that same filtered
 * list; both dialogs then close and the callback receives the date and time. The dialogs delete
 * themselves on closing, so code that runs on after a wait or a close must not count on their
 * members.
 */
#include "workspace/bazi_reverse_dialog.h"

#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/outcome.h"
#include "ui/panel_parts.h"
#include "ui/wheel_guard.h"
#include "utils/async.h"
#include "utils/whole_number.h"

#include <QCoroSignal>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace CR = ChartReader;

namespace {

// Spaces around the number are accepted. Empty text, "19a" or a number too large for int gives no
// year.
std::optional<int> yearOf(const QString &text)
{
    bool ok = false;
    const int year = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(year) : std::nullopt;
}

// Two is the least width, not a limit: 5 becomes "05", 12 stays "12", and a longer number is not
// cut.
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

const QStringList &BaziReverseRules::stems()
{
    // Splitting at an empty separator gives one entry per character plus an empty one at each end.
    // SkipEmptyParts removes those two, so the list has exactly the ten stems.
    static const QStringList list = QStringLiteral("甲乙丙丁戊己庚辛壬癸").split(QString(), Qt::SkipEmptyParts);
    return list;
}

const QStringList &BaziReverseRules::branches()
{
    static const QStringList list =
        QStringLiteral("子丑寅卯辰巳午未申酉戌亥").split(QString(), Qt::SkipEmptyParts);
    return list;
}

// Each test relies on the ones before it: both texts must be numbers before they are compared, and
// the order must be right before the span is measured.
std::optional<QString> BaziReverseRules::checkRange(const QString &startText, const QString &endText)
{
    const std::optional<int> start = yearOf(startText);
    const std::optional<int> end = yearOf(endText);
    if (!start || !end)
        return QStringLiteral("查询范围请输入有效年份");
    if (*start < 1 || *end < 1)
        return QStringLiteral("最早只能查到公元 1 年（公元前暂不支持）");
    if (*start > *end)
        return QStringLiteral("起始年份不能晚于结束年份");
    // The limit applies to the difference, so 1000 to 2000 passes and 1000 to 2001 does not.
    if (qint64(*end) - *start > 1000)
        return QStringLiteral("查询跨度不能超过 1000 年");
    return std::nullopt;
}

// Both lists must run year, month, day, hour, because position i picks the key. A list that is too
// short gives empty text for the absent places, as value does not fail on a bad index.
Json BaziReverseRules::query(const QStringList &stems, const QStringList &branches, int startYear,
                             int endYear)
{
    static const char *const stemKeys[] = {"nian_gan", "yue_gan", "ri_gan", "shi_gan"};
    static const char *const branchKeys[] = {"nian_zhi", "yue_zhi", "ri_zhi", "shi_zhi"};
    Json map = Json::object();
    for (int i = 0; i < 4; ++i) {
        map[stemKeys[i]] = JsonText::toStd(stems.value(i));
        map[branchKeys[i]] = JsonText::toStd(branches.value(i));
    }
    map["start_year"] = startYear;
    map["end_year"] = endYear;
    return map;
}

QString BaziReverseRules::matchLine(const Json &match)
{
    return QString::number(CR::integer(match, "year")) + QLatin1Char('-')
           + twoDigits(CR::integer(match, "month")) + QLatin1Char('-')
           + twoDigits(CR::integer(match, "day")) + QLatin1Char(' ')
           + twoDigits(CR::integer(match, "hour")) + QLatin1Char(':')
           + twoDigits(CR::integer(match, "minute"));
}

Json BaziReverseRules::datedMatches(const Json &matches)
{
    // 0 where a part is missing or not whole: no calendar has a day 0, a month 0 or a year 0.
    const auto part = [](const Json &match, const char *key) -> int {
        // Read as a double first, so that a year like 1988.5 is recognised as not whole and
        // becomes 0 instead of being cut to 1988.
        const std::optional<double> value = CR::optionalNumber(match, key);
        return value ? WholeNumber::exact<int>(*value).value_or(0) : 0;
    };
    Json dated = Json::array();
    for (const Json &match : matches) {
        // A match dated 30 February is left out here. Hour and minute are not looked at.
        if (QDate(part(match, "year"), part(match, "month"), part(match, "day")).isValid())
            dated.push_back(match);
    }
    return dated;
}

// ---------------------------------------------------------------------------------------------

BaziResultsDialog::BaziResultsDialog(const Json &matches, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BaziResultsDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("反推结果"));
    const ThemeData &theme = AppTheme::currentTheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->addWidget(
        PanelParts::textLabel(QStringLiteral("反推结果"), theme.bodyLarge, 17, QFont::DemiBold, this));

    // Exactly one of m_empty and m_list is created; the other stays null, which callers of the two
    // getters must expect.
    if (matches.empty()) {
        m_empty = PanelParts::textLabel(QStringLiteral("未找到匹配结果，可尝试扩大查询范围"),
                                        theme.bodyMedium, 14, QFont::Normal, this);
        m_empty->setWordWrap(true);
        m_empty->setFixedWidth(320);
        column->addWidget(m_empty);
    } else {
        m_list = new QListWidget(this);
        m_list->setFixedWidth(320);
        m_list->setAccessibleName(QStringLiteral("反推结果"));
        m_list->setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid %1;"
                                             " padding: 6px 2px; }")
                                  .arg(PanelParts::css(theme.divider)));
        for (const Json &match : matches) {
            // Items are added one per match and in the same order, because picked reports only the
            // row. Sorting or skipping items here would make the row point at a different match.
            auto *item = new QListWidgetItem(BaziReverseRules::matchLine(match) + QLatin1Char('\n')
                                             + QStringLiteral("时支窗口 ")
                                             + CR::text(match, "shi_zhi_range"));
            m_list->addItem(item);
        }
        // At most 360 high; longer lists scroll.
        const int rowsHeight = m_list->sizeHintForRow(0) * m_list->count() + 4;
        // The first row's height stands for all rows. At 44 pixels a row, 8 rows need 356 and show
        // in full, while 9 need 400 and are held to 360.
        m_list->setFixedHeight(std::min(360, rowsHeight));
        connect(m_list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem *item) { Q_EMIT picked(m_list->row(item)); });
        // Activation lets the keyboard choose the current row too.
        connect(m_list, &QListWidget::itemActivated, this,
                [this](QListWidgetItem *item) { Q_EMIT picked(m_list->row(item)); });
        column->addWidget(m_list);
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(close);
    column->addLayout(row);
}

// The service is kept as a reference, so it must outlive the dialog.
BaziReverseDialog::BaziReverseDialog(ApiService &api, OnReversePicked onReversePicked,
                                     QWidget *parent)
    : QDialog(parent)
    , m_api(api)
    , m_onReversePicked(std::move(onReversePicked))
{
    setObjectName(QStringLiteral("BaziReverseDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("八字反推出生日期"));
    const ThemeData &theme = AppTheme::currentTheme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 12);
    outer->setSpacing(10);
    outer->addWidget(PanelParts::textLabel(QStringLiteral("八字反推出生日期"), theme.bodyLarge, 17,
                                           QFont::DemiBold, this));

    // The page's edge, and the ring it shows with the focus, keep clear of the fields.
    constexpr int inset = 8;
    auto *body = new QWidget;
    // The margins are added to the width, 340 + 16 = 356, so the fields still get the full 340.
    // The widget has no parent yet; the scroll area takes ownership of it in setWidget.
    body->setFixedWidth(340 + 2 * inset);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(8);
    column->addWidget(PanelParts::textLabel(QStringLiteral("四柱干支（年/月/日/时）"), theme.bodyMedium,
                                            13, QFont::Normal, body));
    const QStringList pillars{QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日"),
                              QStringLiteral("时")};
    // Appends the boxes in pillar order, so index 0 is the year and 3 the hour. stemBox, branchBox
    // and _query all rely on that order.
    const auto comboRow = [&](const QStringList &entries, const QString &kind,
                              QList<QComboBox *> &boxes) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        for (const QString &pillar : pillars) {
            auto *box = new QComboBox(body);
            WheelGuard::install(box);
            box->addItems(entries);
            box->setAccessibleName(pillar + kind);
            row->addWidget(box, 1);
            boxes.append(box);
        }
        column->addLayout(row);
    };
    comboRow(BaziReverseRules::stems(), QStringLiteral("干"), m_stems);
    comboRow(BaziReverseRules::branches(), QStringLiteral("支"), m_branches);

    column->addWidget(PanelParts::textLabel(QStringLiteral("查询范围"), theme.bodyMedium, 13,
                                            QFont::Normal, body));
    auto *range = new QHBoxLayout;
    m_start = new QLineEdit(QStringLiteral("1500"), body);
    m_start->setAccessibleName(QStringLiteral("起始年份"));
    // The hint only suggests a digit keyboard and does not stop other characters from being typed,
    // so the text still goes through checkRange.
    m_start->setInputMethodHints(Qt::ImhDigitsOnly);
    m_end = new QLineEdit(QStringLiteral("2100"), body);
    m_end->setAccessibleName(QStringLiteral("结束年份"));
    m_end->setInputMethodHints(Qt::ImhDigitsOnly);
    range->addWidget(m_start, 1);
    range->addWidget(new QLabel(QStringLiteral("至"), body));
    range->addWidget(m_end, 1);
    column->addLayout(range);
    m_error = PanelParts::textLabel(QString(), theme.error, 13, QFont::Normal, body);
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    QScrollArea *scroll = PanelParts::transparentScroll(this);
    scroll->setWidget(body);
    scroll->setMinimumWidth(body->width() + 4);
    // Room for every row and an error line; a smaller window scrolls.
    scroll->setMinimumHeight(std::min(360, body->sizeHint().height() + 48));
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    m_query = new BusyButton(QStringLiteral("查询"), theme.primary, this);
    // As the default button it also reacts to Enter in a year field.
    m_query->setDefault(true);
    actions->addWidget(cancel);
    actions->addWidget(m_query);
    outer->addLayout(actions);

    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(m_query, &QPushButton::clicked, this, [this] { Async::runDetached(_query()); });
}

// No value both clears the text and hides the label, so an old message takes up no room in the
// layout.
void BaziReverseDialog::setError(const std::optional<QString> &error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(bool(error));
}

QCoro::Task<void> BaziReverseDialog::_query()
{
    // A second call while the first still waits for its answer ends here, so only one request of
    // this dialog runs at a time.
    if (m_busy)
        co_return;
    const std::optional<QString> invalid = BaziReverseRules::checkRange(m_start->text(), m_end->text());
    if (invalid) {
        setError(invalid);
        co_return;
    }
    QStringList stems;
    QStringList branches;
    for (int i = 0; i < 4; ++i) {
        stems << m_stems.at(i)->currentText();
        branches << m_branches.at(i)->currentText();
    }
    // The conversions need no check of their own: checkRange has already parsed the same trimmed
    // texts.
    Json request = BaziReverseRules::query(stems, branches, m_start->text().trimmed().toInt(),
                                           m_end->text().trimmed().toInt());
    // The user can close the dialog during the wait, and closing deletes it. The guarded pointer
    // lives in the coroutine and becomes null then, whereas this would be left dangling.
    QPointer<BaziReverseDialog> self(this);
    m_busy = true;
    m_query->setBusy(true);
    setError(std::nullopt);

    std::optional<Json> matches;
    QString failure;
    try {
        matches = co_await m_api.reverseSearchBazi(std::move(request));
    } catch (...) {
        Async::rethrowIfCancelled();
        failure = failureText(std::current_exception());
    }
    // Has to come before the first use of a member after the wait, and m_busy on the next lines is
    // one.
    if (!self)
        co_return;
    // Reset ahead of the failure branch, so the button can be used again after an error as well as
    // after an answer.
    m_busy = false;
    m_query->setBusy(false);
    // Holds no value only when the call threw. An answer with no matches is a value and goes on to
    // the results dialog, which shows its own message.
    if (!matches) {
        setError(failure);
        co_return;
    }
    showResults(BaziReverseRules::datedMatches(*matches));
}

void BaziReverseDialog::showResults(const Json &matches)
{
    auto *results = new BaziResultsDialog(matches, this);
    m_results = results;
    // The handler runs long after this function has returned, and matches may refer to a
    // temporary, as it does in _query. The copy is the same list the results dialog shows, so the
    // rows agree.
    const Json kept = matches;
    connect(results, &BaziResultsDialog::picked, this, [this, kept](int row) {
        if (row >= 0 && row < int(kept.size()))
            pick(kept[size_t(row)]);
    });
    results->open();
}

// All five numbers are read before anything closes, because match belongs to the copy held by the
// results dialog's connection and goes away with that dialog.
void BaziReverseDialog::pick(const Json &match)
{
    const int year = int(CR::integer(match, "year"));
    const int month = int(CR::integer(match, "month"));
    const int day = int(CR::integer(match, "day"));
    const int hour = int(CR::integer(match, "hour"));
    const int minute = int(CR::integer(match, "minute"));
    // The callback is copied to a local so that the call below does not depend on a member of a
    // dialog that has been closed.
    OnReversePicked report = m_onReversePicked;
    if (m_results)
        m_results->close();
    close();
    // Calling an empty std::function would throw, so a dialog made without a callback just closes.
    if (report)
        report(year, month, day, hour, minute);
}

QCoro::Task<void> BaziReverseDialog::show(QWidget *context, ApiService &api,
                                          OnReversePicked onReversePicked)
{
    QPointer<BaziReverseDialog> dialog = new BaziReverseDialog(api, std::move(onReversePicked), context);
    Outcome outcome;
    // Either signal ends the wait. destroyed covers the case where the parent deletes the dialog
    // without it being closed first. Both are connected before open, so neither can be missed.
    QObject::connect(dialog, &QDialog::finished, &outcome, &Outcome::settleDone);
    QObject::connect(dialog, &QObject::destroyed, &outcome, &Outcome::settleDone);
    dialog->open();
    co_await qCoro(&outcome, &Outcome::settled);
}

