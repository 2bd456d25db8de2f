/*
 * Shows a paged list of public cases under a bar of filter chips, with a second page for one case
 * in detail. A chip, the refresh control, a delete or scrolling leads to _load, which asks the
 * backend for a page and then rebuilds the list or appends to it; a generation number discards
 * answers that a newer first page has overtaken. Opening a case and showing its detail both pass
 * _gateView, which counts the views of users without a token. Detail state is not changed where a
 * button is pressed: notifyDetail reports the wish, and setDetail takes the values in. The widgets
 * are rebuilt from the members rather than edited, so the members have to be set before a rebuild
 * or refresh is called.
 */
#include "cases/panel_mingku.h"

#include "account/auth_provider.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "cases/case_panel_parts.h"
#include "platform/preferences.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/fitting_scroll_area.h"
#include "ui/flow_layout.h"
#include "ui/panel_parts.h"
#include "ui/refresh_control.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/platform.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

using namespace MingkuModel;

namespace {

// The distinct ids viewed without an account; an unreadable store reads as empty.
std::set<qint64> readViewedIds()
{
    // A set, so the same id stored twice uses up one view, not two. Its size is what _gateView
    // holds against the free allowance.
    std::set<qint64> ids;
    try {
        const std::optional<QStringList> stored = Platform::plugin<Preferences>().getStringList(QLatin1String(viewedIdsKey));
        if (!stored)
            return ids;
        // Entries that are not whole numbers above zero are skipped: of "12", "x" and "-3" only 12
        // remains.
        for (const QString &text : *stored) {
            bool ok = false;
            const qint64 id = text.toLongLong(&ok);
            if (ok && id > 0)
                ids.insert(id);
        }
    } catch (...) {
        // Ids gathered before the failure are dropped too, so the caller gets either the whole
        // stored list or an empty one.
        ids.clear();
    }
    return ids;
}

// Replaces the whole stored list, so the caller passes the ids read before together with the new
// one. They are written as decimal text in ascending order, which readViewedIds parses back.
void writeViewedIds(const std::set<qint64> &ids)
{
    QStringList texts;
    for (const qint64 id : ids)
        texts.append(QString::number(id));
    try {
        Platform::plugin<Preferences>().setStringList(QLatin1String(viewedIdsKey), texts);
    } catch (...) {
        // A failed write only forgets a view.
    }
}


// Idle chips are outlined; the one in force is filled in the primary colour, so the filter
// shows at a glance in every theme.
QString chipStyle(const ThemeData &theme)
{
    // The hover fill is the primary colour at 12 percent opacity, so the surface beneath and the
    // label stay visible; a checked chip gets the opaque colour instead.
    QColor hover = theme.primary;
    hover.setAlphaF(0.12f);
    return QStringLiteral("QPushButton { background-color: transparent; color: %1; border: 1px solid %2;"
                          " border-radius: 8px; padding: 4px 12px; }"
                          " QPushButton:hover { background-color: %3; }"
                          " QPushButton:checked { background-color: %4; color: %5; border-color: %4;"
                          " font-weight: 600; }")
               .arg(PanelParts::css(theme.onSurface), PanelParts::css(theme.fieldOutline), PanelParts::css(hover),
                    PanelParts::css(theme.primary), PanelParts::css(theme.onPrimary))
           + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("3px 11px"));
}

// Builds a chip without any behaviour; the caller binds the press. The colours are those of the
// theme at this moment, so a theme change needs the chip built anew, which refreshFilterBar does.
QPushButton *chipButton(const QString &label, bool selected)
{
    auto *chip = new QPushButton(label);
    chip->setObjectName(QStringLiteral("FilterChip"));
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setAccessibleName(label);
    chip->setStyleSheet(chipStyle(AppTheme::currentTheme()));
    return chip;
}

// Turns the single filter in force into the request's fields. At most one field is set: boys with
// "2" gives filters.boys = 2 and leaves the others untouched. No filter, or a key not named here,
// gives a request without restriction. Text that is not a number becomes 0 in the three count
// fields.
ApiService::PublicCaseFilters queryOf(const std::optional<Filter> &filter)
{
    ApiService::PublicCaseFilters filters;
    if (!filter)
        return filters;
    const QString &key = filter->key;
    const QString &value = filter->value;
    if (key == QLatin1String("case_type"))
        filters.caseType = value;
    else if (key == QLatin1String("origin"))
        filters.origin = value;
    else if (key == QLatin1String("education"))
        filters.education = value;
    else if (key == QLatin1String("occupation_category"))
        filters.occupationCategory = value;
    else if (key == QLatin1String("marriage"))
        filters.marriage = value;
    else if (key == QLatin1String("parents"))
        filters.parents = value;
    else if (key == QLatin1String("boys"))
        filters.boys = value.toInt();
    else if (key == QLatin1String("girls"))
        filters.girls = value.toInt();
    else if (key == QLatin1String("miscarriages"))
        filters.miscarriages = value.toInt();
    return filters;
}

// Where a control of the filter bar stands: its line, and its item in that line.
struct ControlPlace
{
    int line;
    int item;
};

// Finds a control by comparing it with the direct items of each line, so a widget nested deeper
// inside an item is not found. In a labelled line the label is item 0, 全部 is item 1 and the first
// chip item 2. A null control gives no place.
std::optional<ControlPlace> placeOf(const QWidget *control, const QWidgetList &lines)
{
    for (int line = 0; control && line < lines.size(); ++line) {
        const QLayout *items = lines[line]->layout();
        for (int item = 0; items && item < items->count(); ++item) {
            if (items->itemAt(item)->widget() == control)
                return ControlPlace{line, item};
        }
    }
    return std::nullopt;
}

QWidget *controlAt(const ControlPlace &place, const QWidgetList &lines)
{
    const QLayout *items = place.line < lines.size() ? lines[place.line]->layout() : nullptr;
    QLayoutItem *item = items ? items->itemAt(place.item) : nullptr;
    return item ? item->widget() : nullptr;
}

} // namespace

// The order matters: rebuildList ends in fitFilterBar, which needs the filter bar and the list
// column, and refreshMode needs both pages in the stack. The detail arguments are only stored at
// first; refreshMode then opens straight on the detail page when a case was passed in.
PanelMingku::PanelMingku(ApiService &api, AuthProvider &auth, CaseSelected onCaseSelected,
                         std::optional<Json> detailCase, std::optional<qint64> detailId, bool detailLoading,
                         DetailChanged onDetailChanged, QString logTag, SignIn signIn, QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_auth(auth)
    , m_onCaseSelected(std::move(onCaseSelected))
    , m_detailCase(std::move(detailCase))
    , m_detailId(detailId)
    , m_detailLoading(detailLoading)
    , m_onDetailChanged(std::move(onDetailChanged))
    , m_logTag(std::move(logTag))
    , m_signIn(std::move(signIn))
{
    setObjectName(QStringLiteral("PanelMingku"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The pages are addressed by number in refreshMode: 0 is the list, 1 the detail, in the order
    // they are added below.
    m_modes = new QStackedWidget;
    column->addWidget(m_modes);

    auto *listPage = new QWidget;
    m_listColumn = new QVBoxLayout(listPage);
    m_listColumn->setContentsMargins(12, 12, 12, 12);
    m_filterBar = buildFilterBar();
    auto *topRow = new QHBoxLayout;
    topRow->addWidget(m_filterBar, 1);
    topRow->addWidget(makeRefreshControl(this, [this] { Async::runDetached(reload()); }), 0, Qt::AlignTop);
    m_listColumn->addLayout(topRow);
    m_listHost = new QVBoxLayout;
    m_listColumn->addLayout(m_listHost, 1);
    m_modes->addWidget(listPage);

    auto *detailPage = new QWidget;
    m_detailHost = new QVBoxLayout(detailPage);
    m_detailHost->setContentsMargins(12, 12, 12, 12);
    m_modes->addWidget(detailPage);

    rebuildList();
    refreshMode();
    // Colours are written into style sheets and labels when the widgets are built, so following a
    // theme change means building all three areas again.
    ThemeFollower::follow(this, [this] {
        refreshFilterBar();
        rebuildList();
        refreshMode();
    });
    // Comes last because _load runs at once up to its first wait and already rebuilds the filter
    // bar and the list in that stretch.
    Async::runDetached(_load(false, std::nullopt));
}

PanelMingku::~PanelMingku() = default;

// The cap on the filter bar is derived from the panel's height, so it has to be worked out again
// at each new size.
void PanelMingku::resizeEvent(QResizeEvent *event)
{
    fitFilterBar();
    QWidget::resizeEvent(event);
}

void PanelMingku::fitFilterBar()
{
    // The open filters take as much as their groups need, up to half of the panel, and leave the
    // results at least one card to scroll in; past that the groups scroll.
    int room = height() / 2;
    // Take margins of 12, a spacing of 6, a frame of 0 and a card 60 high. A panel of 600 gives
    // min(300, 570 - 60) = 300, so half the panel decides. A panel of 100 gives min(50, 70 - 60) =
    // 10, so the card decides. Without cards, as while loading, only the half applies.
    if (m_cardsLayout && m_cardsLayout->count() > 0) {
        if (QWidget *card = m_cardsLayout->itemAt(0)->widget()) {
            // Style and font are applied when a widget is polished, normally at its first showing.
            // Without this, the size hint of a card just built could be measured with the wrong
            // font.
            card->ensurePolished();
            const QMargins margins = m_listColumn->contentsMargins();
            const int column = height() - margins.top() - margins.bottom() - m_listColumn->spacing();
            room = std::min(room, column - card->sizeHint().height() - 2 * m_scroll->frameWidth());
        }
    }
    // In a very low panel the card alone can need more than there is, which makes the room
    // negative; a maximum height must not be.
    m_filterBar->setMaximumHeight(std::max(room, 1));
}

void PanelMingku::showMessage(const QString &text)
{
    SnackBar::show(this, text);
}

// The way new detail state enters the panel after construction. The button labels are refreshed
// each time, while the detail page is rebuilt only when the case itself differs, so a change of
// the id or the loading flag alone keeps the page and its scroll position.
void PanelMingku::setDetail(std::optional<Json> detailCase, std::optional<qint64> detailId, bool detailLoading)
{
    // Has to be compared before the next line moves the new case into the member.
    const bool caseChanged = detailCase != m_detailCase;
    m_detailCase = std::move(detailCase);
    m_detailId = detailId;
    m_detailLoading = detailLoading;
    refreshDetailButtons();
    if (caseChanged)
        refreshMode();
}

void PanelMingku::refreshMode()
{
    // The old view is deleted later, not here, because this can run inside a click of its own back
    // or delete button. It is hidden at once so that it does not show beside its successor.
    if (m_detailView) {
        m_detailView->hide();
        m_detailView->deleteLater();
    }
    if (!m_detailCase) {
        m_modes->setCurrentIndex(0);
        return;
    }
    m_detailView = buildDetailView(*m_detailCase);
    m_detailHost->addWidget(m_detailView);
    m_detailView->show();
    m_modes->setCurrentIndex(1);
}

// ---- loading ----

QCoro::Task<void> PanelMingku::_load(bool append, std::optional<Filter> filter)
{
    // The panel can be destroyed while a request is under way. After each wait this pointer is
    // tested before any member is touched.
    QPointer<PanelMingku> self(this);
    if (!append) {
        // Only a first page raises the generation. A further page keeps the current number, so a
        // filter chosen while it is loading makes its answer stale.
        ++m_generation;
        _loading = true;
        _offset = 0;
        _error.reset();
        m_filter = filter;
        refreshFilterBar();
        rebuildList();
    }
    // Generation, offset and query are fixed before the wait, since the members may already belong
    // to another load when the answer arrives.
    const quint64 generation = m_generation;
    const int offset = append ? _offset : 0;
    const ApiService::PublicCaseFilters query = queryOf(filter);
    try {
        const Json answer = co_await m_api.listPublicCases(offset, query);
        // An answer for an earlier filter or first page would show cases the chips do not.
        if (!self || generation != m_generation)
            co_return;
        std::vector<Json> page;
        // An answer of another shape is read as an empty page with a total of 0, which shows the
        // empty notice on a first load and ends the paging on a further one.
        if (answer.is_object() && answer.contains("records") && answer["records"].is_array())
            page.assign(answer["records"].begin(), answer["records"].end());
        const qint64 total = answer.is_object() && answer.contains("total") && answer["total"].is_number_integer()
                                 ? answer["total"].get<qint64>()
                                 : 0;
        // The index of the first new record, so that only its card and those after it are built.
        // With 20 records present and 20 arriving, appendCards(20) adds the cards 20 to 39 and the
        // existing ones keep their place under the scroll bar.
        const std::size_t before = append && _records ? _records->size() : 0;
        if (append && _records) {
            _records->insert(_records->end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
        } else {
            _records = std::move(page);
        }
        // The next offset is the count of records held, not a multiple of a page size. With a
        // total of 45, holding 40 leaves more to load; holding 45 ends it.
        _offset = int(_records->size());
        _hasMore = _offset < total;
        _loading = false;
        // Cleared by a first page too: a further page that was overtaken returns early without
        // clearing the flag, and would otherwise block _loadMore from then on.
        _loadingMore = false;
        if (append && m_cardsLayout) {
            appendCards(before);
            refreshFooter();
        } else {
            rebuildList();
        }
    } catch (...) {
        Async::rethrowIfCancelled();
        // The text is taken while the exception is still being handled; afterwards there is no
        // current exception to read.
        const QString text = failureText(std::current_exception());
        if (!self || generation != m_generation)
            co_return;
        if (!append) {
            _error = text;
            _loading = false;
            _loadingMore = false;
            rebuildList();
        } else {
            // A failed further page keeps the cards and the offset. The footer turns from the ring
            // back into the button, from which the same page can be asked for again.
            _loadingMore = false;
            refreshFooter();
        }
    }
}

QCoro::Task<void> PanelMingku::_loadMore()
{
    // Scroll and range signals come in bursts. The flag is set before the first wait, so the next
    // signal returns here instead of asking for the same page twice.
    if (_loadingMore || !_hasMore || _loading)
        co_return;
    _loadingMore = true;
    refreshFooter();
    const std::optional<Filter> filter = m_filter;
    co_await _load(true, filter);
}

// Starts over without a filter, so the chips fall back to 全部. To reload under the filter in force,
// call _load(false, m_filter) as _deleteCase does.
QCoro::Task<void> PanelMingku::reload()
{
    _records.reset();
    _offset = 0;
    _hasMore = true;
    _error.reset();
    co_await _load(false, std::nullopt);
}

// One filter holds at a time, so a chip of another row replaces it. An empty chip stands for 全部.
// Pressing the chip in force finds the filter equal to m_filter and leaves chosen empty, which
// lists everything.
void PanelMingku::chooseChip(const FilterRow &row, const QString &chip)
{
    std::optional<Filter> chosen;
    if (!chip.isEmpty()) {
        Filter filter{row.key, chipValue(row, chip)};
        if (m_filter != filter)
            chosen = filter;
    }
    Async::runDetached(_load(false, chosen));
}

void PanelMingku::onScrolled()
{
    if (!m_scroll)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // In a list that fits without scrolling, value and maximum are both 0, so the end counts as
    // reached and the next page is asked for without any scrolling.
    if (bar->value() >= bar->maximum() - loadMoreDistance)
        Async::runDetached(_loadMore());
}

// ---- the filter bar ----

QWidget *PanelMingku::buildFilterBar()
{
    auto *groups = new QWidget;
    groups->setObjectName(QStringLiteral("LibraryFilters"));
    m_filterLayout = new QVBoxLayout(groups);
    m_filterLayout->setContentsMargins(0, 0, 0, 0);
    m_filterLayout->setSpacing(4);
    // Fills the layout created just above, before the groups are handed to the scroll area. Later
    // calls refill the same layout, so the area itself is kept.
    refreshFilterBar();
    auto *area = new FittingScrollArea(groups);
    area->setObjectName(QStringLiteral("LibraryFilterScroll"));
    return area;
}

void PanelMingku::refreshFilterBar()
{
    // Taking the items off the layout leaves their widgets alive. They are needed for finding the
    // focus, and one of them may be the chip whose click led here, so they are deleted later.
    QWidgetList oldLines;
    while (QLayoutItem *item = m_filterLayout->takeAt(0)) {
        if (item->widget())
            oldLines.append(item->widget());
        delete item;
    }
    // The control pressed is rebuilt with the rest; the one built in its place takes the keyboard
    // focus over before the old one goes, so that the focus neither falls to the results nor
    // leaves the user's place.
    const std::optional<ControlPlace> focused = placeOf(QApplication::focusWidget(), oldLines);
    const QWidgetList lines = buildFilterLines();
    if (focused) {
        if (QWidget *successor = controlAt(*focused, lines))
            successor->setFocus(Qt::OtherFocusReason);
    }
    for (QWidget *line : std::as_const(oldLines)) {
        line->hide();
        line->deleteLater();
    }
}

QWidgetList PanelMingku::buildFilterLines()
{
    QWidgetList lines;
    const ThemeData &theme = AppTheme::currentTheme();
    const QList<FilterRow> &rows = filterRows();
    for (int index = 0; index < rows.size(); ++index) {
        // Folded, only the first row is built. Folding does not touch m_filter, so a filter from a
        // hidden row stays in force.
        if (index > 0 && !_showFilters)
            break;
        const FilterRow &row = rows[index];
        auto *line = new QWidget;
        auto *flow = new FlowLayout(line, 6, 4);
        if (!row.label.isEmpty())
            flow->addWidget(PanelParts::textLabel(row.label + QStringLiteral(":"), theme.hint, 12));
        // Either way a chip turns, chooseChip knows what it means: the chip in force pressed
        // again, or 全部 pressed, lists without a filter.
        const auto addChip = [&](const QString &label, const QString &chip) {
            QPushButton *button = chipButton(label, chipShown(row, chip));
            Checkable::bind(
                button, this, [this, row, chip] { return chipShown(row, chip); },
                [this, row, chip](bool) { chooseChip(row, chip); });
            flow->addWidget(button);
        };
        addChip(QStringLiteral("全部"), QString());
        for (const QString &chip : row.chips)
            addChip(chip, chip);
        // The toggle sits in the first row because that row is present in both states.
        if (index == 0) {
            QPushButton *toggle = chipButton(_showFilters ? QStringLiteral("收起") : QStringLiteral("筛选"), _showFilters);
            toggle->setObjectName(QStringLiteral("FilterToggle"));
            Checkable::bind(toggle, this, [this] { return _showFilters; }, [this](bool open) {
                _showFilters = open;
                refreshFilterBar();
            });
            flow->addWidget(toggle);
        }
        m_filterLayout->addWidget(line);
        // Shown at once, because refreshFilterBar may give a chip in this line the keyboard focus
        // and a hidden widget cannot take it right away.
        line->show();
        lines.append(line);
    }
    return lines;
}

// With a filter on the education row, its matching chip is on and its 全部 is off, while 全部 is on in
// the other rows. Both sides compare through chipValue, the same conversion chooseChip uses to
// make the filter.
bool PanelMingku::chipShown(const FilterRow &row, const QString &chip) const
{
    const bool rowFiltered = m_filter && m_filter->key == row.key;
    if (chip.isEmpty())
        return !rowFiltered;
    return rowFiltered && m_filter->value == chipValue(row, chip);
}

// ---- the list ----

void PanelMingku::rebuildList()
{
    if (m_listArea) {
        m_listArea->hide();
        m_listArea->deleteLater();
    }
    // The old widgets live on until the event loop deletes them. Clearing these pointers keeps
    // appendCards, refreshFooter and onScrolled from working on them, and makes the loading and
    // notice states count as having no list.
    m_scroll = nullptr;
    m_cardsLayout = nullptr;
    m_footer = nullptr;
    m_detailButtons.clear();
    const ThemeData &theme = AppTheme::currentTheme();

    // Loading is tested first, then the error, because records of an earlier filter may still be
    // held in both states and must not be shown as the current result.
    if (_loading) {
        QWidget *box = CasePanelParts::loadingView();
        m_listArea = box;
    } else if (_error || !_records || _records->empty()) {
        QLabel *label = PanelParts::textLabel(_error ? *_error : QStringLiteral("暂无案例"),
                                              _error ? theme.error : theme.hint, 14);
        label->setObjectName(QStringLiteral("LibraryNotice"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        m_listArea = label;
    } else {
        // The cards lie on the panel's own surface, which follows the theme.
        m_scroll = PanelParts::transparentScroll(nullptr);
        m_scroll->setObjectName(QStringLiteral("LibraryList"));
        auto *list = new QWidget;
        m_cardsLayout = new QVBoxLayout(list);
        m_cardsLayout->setContentsMargins(0, 0, 4, 0);
        m_cardsLayout->setSpacing(6);
        // The stretch keeps a short list at the top. It stays the last item, and the insert
        // positions in appendCards and refreshFooter are counted from it.
        m_cardsLayout->addStretch(1);
        m_scroll->setWidget(list);
        connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &PanelMingku::onScrolled);
        // The range changes when cards are added or the panel is resized, and either can bring the
        // end within reach without the user scrolling.
        connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PanelMingku::onScrolled);
        m_listArea = m_scroll;
        appendCards(0);
        refreshFooter();
    }
    m_listHost->addWidget(m_listArea);
    m_listArea->show();
    // The first card's height limits the filter bar, so the bar is fitted again once the list has
    // been replaced.
    fitFilterBar();
}

void PanelMingku::appendCards(std::size_t from)
{
    if (!m_cardsLayout || !_records)
        return;
    // Cards go before the footer and the stretch at the end.
    int at = m_cardsLayout->count() - 1 - (m_footer ? 1 : 0);
    // With 20 cards, the footer and the stretch, the count is 22 and the insert position 20. In a
    // fresh list there is only the stretch, which gives 0.
    for (std::size_t i = from; i < _records->size(); ++i)
        m_cardsLayout->insertWidget(at++, buildCard((*_records)[i], int(i)));
}

void PanelMingku::refreshFooter()
{
    if (!m_cardsLayout)
        return;
    if (m_footer) {
        // Taken off the layout at once, since a widget waiting for deletion would still count as
        // an item and shift the insert position below.
        m_cardsLayout->removeWidget(m_footer);
        m_footer->hide();
        m_footer->deleteLater();
    }
    if (!_hasMore)
        return;
    QWidget *footer;
    if (_loadingMore) {
        auto *ring = new BusyIndicator(AppTheme::currentTheme().primary);
        ring->setAccessibleName(QStringLiteral("加载中"));
        ring->setFixedSize(24, 24);
        footer = ring;
    } else {
        // The button reaches the next page by click or keyboard, through the same guard in
        // _loadMore as scrolling does.
        auto *more = new QPushButton(QStringLiteral("上拉加载更多"));
        more->setFlat(true);
        connect(more, &QPushButton::clicked, this, [this] { Async::runDetached(_loadMore()); });
        footer = more;
    }
    footer->setObjectName(QStringLiteral("LibraryFooter"));
    m_footer = footer;
    m_cardsLayout->insertWidget(m_cardsLayout->count() - 1, footer, 0, Qt::AlignHCenter);
}

QWidget *PanelMingku::buildCard(const Json &record, int position)
{
    const ThemeData &theme = AppTheme::currentTheme();
    // The record is captured by value: the card's handlers can run after _records has been
    // replaced or has grown and moved its elements. The card and its title share this one action.
    std::function<void()> open = [this, record] { Async::runDetached(_openCase(record)); };
    auto *card = new CasePanelParts::ClickableCard(open);
    card->setObjectName(QStringLiteral("LibraryCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 8, 8);
    auto *title = new QHBoxLayout;
    auto *name = new QPushButton(listTitle(record, position));
    name->setObjectName(QStringLiteral("LibraryCaseTitle"));
    name->setFlat(true);
    QFont font = name->font();
    font.setBold(true);
    name->setFont(font);
    connect(name, &QPushButton::clicked, this, open);
    title->addWidget(name);
    title->addStretch(1);
    const std::optional<qint64> id = idOf(record);
    auto *details = new QPushButton(isOpen(id) ? QStringLiteral("收起") : QStringLiteral("详情"));
    details->setObjectName(QStringLiteral("LibraryDetails"));
    connect(details, &QPushButton::clicked, this, [this, record] { Async::runDetached(_toggleDetail(record)); });
    // Remembered with its id so that refreshDetailButtons can change the label when the open case
    // changes, without rebuilding the cards.
    m_detailButtons.emplace_back(id, details);
    title->addWidget(details);
    // Decided when the card is built; a change of the profile shows with the next rebuild.
    if (isAdmin(m_auth.profile())) {
        QToolButton *remove = CasePanelParts::deleteIconButton(QStringLiteral("LibraryDelete"));
        connect(remove, &QToolButton::clicked, this, [this, record] { Async::runDetached(_deleteCase(record)); });
        title->addWidget(remove);
    }
    column->addLayout(title);
    QLabel *line = PanelParts::textLabel(cardLine(record), theme.hint, 12);
    line->setWordWrap(true);
    column->addWidget(line);
    return card;
}

// With no detail id nothing is open. The id is set while the case is still loading, so the card
// already reads as open then.
bool PanelMingku::isOpen(const std::optional<qint64> &id) const
{
    return m_detailId && id.value_or(0) == *m_detailId;
}

void PanelMingku::refreshDetailButtons()
{
    for (const auto &[id, button] : m_detailButtons) {
        if (button)
            button->setText(isOpen(id) ? QStringLiteral("收起") : QStringLiteral("详情"));
    }
}

// ---- the detail ----

QWidget *PanelMingku::buildDetailView(const Json &record)
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("LibraryDetail"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    auto *back = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("LibraryBack"));
    connect(back, &QPushButton::clicked, this, &PanelMingku::_closeDetail);
    bar->addWidget(back);
    bar->addWidget(PanelParts::textLabel(QStringLiteral("命例详情"), theme.onSurface, 15, QFont::Bold));
    bar->addStretch(1);
    column->addLayout(bar);

    QScrollArea *scroll = PanelParts::transparentScroll(nullptr);
    auto *body = new QWidget;
    auto *rows = new QVBoxLayout(body);
    for (const DetailRow &row : detailRows(record))
        rows->addWidget(CasePanelParts::infoRow(row.label, row.value));
    // The heading is added only when there are rows to stand under it.
    const QList<DetailRow> liunian = liunianRows(record);
    if (!liunian.isEmpty()) {
        rows->addWidget(PanelParts::textLabel(QStringLiteral("流年信息"), theme.onSurface, 14, QFont::Bold));
        for (const DetailRow &row : liunian)
            rows->addWidget(CasePanelParts::infoRow(row.label, row.value));
    }
    if (isAdmin(m_auth.profile())) {
        auto *remove = new QPushButton(QStringLiteral("删除此案例"));
        remove->setObjectName(QStringLiteral("LibraryDetailDelete"));
        connect(remove, &QPushButton::clicked, this, [this, record] { Async::runDetached(_deleteCase(record)); });
        rows->addWidget(remove);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    rows->addWidget(divider);
    QLabel *notice = PanelParts::textLabel(
        QStringLiteral("免责声明：本案例来源于网络收集，仅供学习参考。如涉及隐私，请联系删除。案例内容不保证准确性。"),
        theme.hint, 11);
    notice->setWordWrap(true);
    rows->addWidget(notice);
    rows->addStretch(1);
    scroll->setWidget(body);
    // Only the body scrolls; the bar with the back button stays in reach above it.
    column->addWidget(scroll, 1);
    return view;
}

// Reports the wanted state and leaves the panel's own members alone. They change when setDetail is
// called with the values, so the receiver has to pass them back for the page to follow.
void PanelMingku::notifyDetail(std::optional<Json> detailCase, std::optional<qint64> detailId, bool loading)
{
    if (m_onDetailChanged)
        m_onDetailChanged(std::move(detailCase), detailId, loading);
}

void PanelMingku::_closeDetail()
{
    notifyDetail(std::nullopt, std::nullopt, false);
}

// ---- the gate, opening, detail and delete ----

QCoro::Task<bool> PanelMingku::_gateView(Json record)
{
    QPointer<PanelMingku> self(this);
    const std::optional<QString> token = m_auth.token();
    // The api object is given the session's token before viewCase is called, so that the request
    // goes out under the account now signed in.
    if (token && m_api.token() != token)
        m_api.setToken(token);
    const qint64 id = idOf(record).value_or(0);
    if (!token) {
        std::set<qint64> viewed = readViewedIds();
        // A case viewed before costs nothing. With an allowance of 3 and the ids 4, 9 and 12
        // stored, 9 opens again, while 15 brings up the dialog and is not stored.
        if (viewed.count(id))
            co_return true;
        if (int(viewed.size()) >= freeViews) {
            const QString title = QStringLiteral("免费额度已用完");
            const QString content = QStringLiteral("您已免费查看 3 个案例。登录后可继续查看命库，并享每日登录 +5 分等权益。");
            const QList<DialogAction> actions{{QStringLiteral("稍后再说"), 0}, {QStringLiteral("去登录"), 1, true}};
            const int chosen = co_await showMessageDialog(this, title, content, actions);
            // m_signIn is a member, so the panel is tested before it is read after the dialog's
            // wait.
            if (self && chosen == 1 && m_signIn)
                co_await m_signIn();
            // The answer is no even after a successful sign-in; the user presses the case again
            // and then takes the path with a token.
            co_return false;
        }
        viewed.insert(id);
        writeViewedIds(viewed);
        co_return true;
    }
    try {
        co_await m_api.viewCase(id);
    } catch (...) {
        Async::rethrowIfCancelled();
        // The view counter is the backend's business; the case is shown all the same.
    }
    co_return true;
}

// The record is taken by value, as in the other coroutines here: the copy lives in the coroutine's
// frame across the waits, whatever happens to the card that started it.
QCoro::Task<void> PanelMingku::_openCase(Json record)
{
    QPointer<PanelMingku> self(this);
    const bool allowed = co_await _gateView(record);
    if (!self || !allowed)
        co_return;
    const CaseData data = buildCaseData(record);
    qDebug().noquote() << QStringLiteral("[PanelMingku/") + m_logTag + QStringLiteral("] onCaseSelected called, name=")
                              + JsonText::textOf(data["name"]);
    // Called without a test for an empty function, unlike the detail callback, so the constructor
    // has to be given a callable one.
    m_onCaseSelected(data);
}

QCoro::Task<void> PanelMingku::_toggleDetail(Json record)
{
    QPointer<PanelMingku> self(this);
    const std::optional<qint64> id = idOf(record);
    // Closing comes before the gate, so it neither uses up a free view nor asks for a sign-in.
    if (isOpen(id)) {
        _closeDetail();
        co_return;
    }
    const bool allowed = co_await _gateView(record);
    if (!self || !allowed)
        co_return;
    // The id goes out ahead of the case, with the loading flag set, so the card's button can
    // change while the case is fetched.
    notifyDetail(std::nullopt, id, true);
    try {
        const qint64 wanted = id.value_or(0);
        const Json fetched = co_await m_api.getPublicCase(wanted);
        if (!self)
            co_return;
        notifyDetail(fetched, id, false);
    } catch (...) {
        Async::rethrowIfCancelled();
        const QString text = failureText(std::current_exception());
        if (!self)
            co_return;
        // Clearing the id as well takes back the report sent before the request, so the button can
        // return to 详情.
        notifyDetail(std::nullopt, std::nullopt, false);
        showMessage(QStringLiteral("加载失败: ") + text);
    }
}

QCoro::Task<void> PanelMingku::_deleteCase(Json record)
{
    QPointer<PanelMingku> self(this);
    // Taken before the first wait, because the same title serves the question and the message
    // after the deletion.
    const QString caseTitle = displayTitle(record);
    const QString title = QStringLiteral("删除案例");
    const QString content = QStringLiteral("确定删除「") + caseTitle + QStringLiteral("」？此操作不可撤销。");
    const QString confirmLabel = QStringLiteral("删除");
    const bool confirmed = co_await showConfirmDialog(this, title, content, confirmLabel);
    if (!self || !confirmed)
        co_return;
    const qint64 id = idOf(record).value_or(0);
    try {
        co_await m_api.deletePublicCase(id);
    } catch (...) {
        Async::rethrowIfCancelled();
        const QString text = failureText(std::current_exception());
        if (self)
            showMessage(QStringLiteral("删除失败: ") + text);
        // A failed deletion ends here, with the list and the open detail left as they were.
        co_return;
    }
    if (!self)
        co_return;
    showMessage(QStringLiteral("已删除「") + caseTitle + QStringLiteral("」"));
    // The deleted case may be the one in detail; its page is closed before the list is loaded
    // again.
    if (id == m_detailId.value_or(0))
        _closeDetail();
    // The filter in force is kept, but the list starts again at its first page, so offsets and
    // total match the backend after the removal.
    const std::optional<Filter> filter = m_filter;
    co_await _load(false, filter);
}
