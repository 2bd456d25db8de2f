/*
 * Turns a nested tree of provinces, cities and areas, and the backend's place answers, into map
 * entries that can be listed, searched and resolved to one name, coordinate pair and offset. The
 * rule functions keep no state, while the widget holds the loaded data, the query, the active tab
 * and the open branches. Changes to that state end in refresh, which rebuilds the rows from it,
 * and each row carries the indexes by which a tap finds its data again. Backend calls are
 * coroutines, so after a wait they check that the widget still exists, and searches also compare a
 * stamp so that a late answer to older text is dropped. A chosen entry goes through the coordinate
 * fallbacks, then to the callback, and then the surrounding sheet is finished.
 */
#include "workspace/place_sheet.h"

#include "backend/api_service.h"
#include "chart/chart_reader.h"
#include "theme/app_theme.h"
#include "ui/bottom_sheet.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/panel_parts.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/whole_number.h"

#include <QAction>
#include <QButtonGroup>
#include <QFrame>
#include <QRegularExpression>
#include <QStyle>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

using PanelParts::css;
namespace CR = ChartReader;

namespace {

// Data roles of a list item. kKind holds the Row value and the other three hold indexes whose
// meaning depends on it: province, city and area for tree rows, the position in the shown entries
// for a result, and -1 where a level does not apply.
constexpr int kKind = Qt::UserRole;
constexpr int kFirst = Qt::UserRole + 1;
constexpr int kSecond = Qt::UserRole + 2;
constexpr int kThird = Qt::UserRole + 3;

std::string s(const QString &text)
{
    return JsonText::toStd(text);
}

// Copies `key` of `from` into `to` when it is there and not null.
void copyValue(Json &to, const Json &from, const char *key)
{
    const Json &value = CR::member(from, key);
    if (!value.is_null())
        to[key] = value;
}

// The area's value under `key`, else the city's.
void copyOwnOrCity(Json &to, const Json &area, const Json &city, const char *key)
{
    // Decided key by key, so an area with its own lon but no tz keeps the lon and takes the city's
    // tz. When neither has a value the key is erased again, because the assignment has already
    // created it as null.
    const Json &own = CR::member(area, key);
    to[key] = own.is_null() ? CR::member(city, key) : own;
    if (to[key].is_null())
        to.erase(key);
}

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// "lon, lat" to two decimals when the map has both, else empty.
QString coordinatePair(const Json &map)
{
    // One coordinate alone yields no text, so a row never shows half a pair.
    const std::optional<double> lon = CR::optionalNumber(map, "lon");
    const std::optional<double> lat = CR::optionalNumber(map, "lat");
    if (!lon || !lat)
        return {};
    return twoDecimals(*lon) + QStringLiteral(", ") + twoDecimals(*lat);
}

// Exactly 0, 0 counts as missing, while a single zero is a real position: lon 0 with lat 51.5 is
// usable.
bool usable(std::optional<double> lon, std::optional<double> lat)
{
    return lon && lat && !(*lon == 0 && *lat == 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Rules

Json PlaceRules::flatList(const Json &tree)
{
    Json flat = Json::array();
    for (const Json &province : CR::asList(tree)) {
        const QString provinceName = CR::text(province, "name");
        for (const Json &city : CR::list(province, "cities")) {
            const QString cityName = CR::text(city, "name");
            const Json &areas = CR::list(city, "areas");
            // A city without areas is a place in its own right and gets one entry. cityEntry
            // leaves the display line empty, so it is filled in here; localSearch and the lookup
            // in choose match against that line.
            if (areas.empty()) {
                Json entry = cityEntry(province, city);
                entry["display"] = s(provinceName + QLatin1Char(' ') + cityName);
                flat.push_back(std::move(entry));
                continue;
            }
            for (const Json &area : areas) {
                const QString areaName = CR::text(area, "name");
                Json entry = Json::object();
                // Province P, city C and area A give "P C A", so a search for any of the three
                // names finds the entry.
                entry["display"] =
                    s(provinceName + QLatin1Char(' ') + cityName + QLatin1Char(' ') + areaName);
                entry["name"] = s(areaName);
                entry["city"] = s(cityName);
                entry["province"] = s(provinceName);
                copyOwnOrCity(entry, area, city, "lon");
                copyOwnOrCity(entry, area, city, "lat");
                copyOwnOrCity(entry, area, city, "tz");
                entry["category"] = "国内";
                flat.push_back(std::move(entry));
            }
        }
    }
    return flat;
}

// Label and name stand in for each other: a result with only a name shows that name as its display
// line too. Offset and zone id stay absent when the backend gives none, which lets choose tell a
// missing value from a given one.
PlaceEntry PlaceRules::normalizeRemote(const Json &result)
{
    const QString label = CR::text(result, "label");
    const QString name = CR::text(result, "name");
    Json entry = Json::object();
    entry["display"] = s(!label.isEmpty() ? label : name);
    entry["name"] = s(!name.isEmpty() ? name : label);
    copyValue(entry, result, "lon");
    copyValue(entry, result, "lat");
    copyValue(entry, result, "tz");
    copyValue(entry, result, "tz_id");
    entry["category"] = CR::isTrue(result, "is_overseas") ? "国外" : "国内";
    return entry;
}

// Matches anywhere in the display line, so a province's name finds every place listed under it. An
// empty text would match every entry; the sheet's own search passes trimmed text that is not
// blank.
Json PlaceRules::localSearch(const Json &flat, const QString &text)
{
    const QString needle = text.toLower();
    Json found = Json::array();
    for (const Json &entry : CR::asList(flat)) {
        if (CR::text(entry, "display").toLower().contains(needle))
            found.push_back(entry);
    }
    return found;
}

PlaceEntry PlaceRules::cityEntry(const Json &province, const Json &city)
{
    const QString cityName = CR::text(city, "name");
    Json entry = Json::object();
    // Left empty because the name alone is reported; choose turns to the display line only when
    // the name is empty.
    entry["display"] = "";
    entry["name"] = s(cityName);
    copyValue(entry, city, "lon");
    copyValue(entry, city, "lat");
    copyValue(entry, city, "tz");
    entry["city"] = s(cityName);
    entry["province"] = s(CR::text(province, "name"));
    entry["category"] = "国内";
    return entry;
}

// The area's coordinates are copied without filling gaps from the city. activate remembers the
// city before selecting, and choose fills the gap from there.
PlaceEntry PlaceRules::areaEntry(const Json &province, const Json &city, const Json &area)
{
    Json entry = Json::object();
    entry["display"] = "";
    entry["name"] = s(CR::text(area, "name"));
    copyValue(entry, area, "lon");
    copyValue(entry, area, "lat");
    // The tree takes the city's offset for an area; the flat list the area's own first.
    copyValue(entry, city, "tz");
    entry["city"] = s(CR::text(city, "name"));
    entry["province"] = s(CR::text(province, "name"));
    entry["category"] = "国内";
    return entry;
}

// Tries three sources for the coordinates in order: the entry, the chosen city, the flat list. A
// source replaces lon and lat together and only when its pair is usable, so these steps never mix
// the halves of two places.
PlaceChoice PlaceRules::choose(const PlaceEntry &entry, const Json *chosenCity, const Json &flat)
{
    std::optional<double> lon = CR::optionalNumber(entry, "lon");
    std::optional<double> lat = CR::optionalNumber(entry, "lat");
    PlaceChoice choice;
    // The offset comes from the entry alone; the coordinate fallbacks below do not touch it.
    choice.tz = WholeNumber::inRange<qint64>(CR::optionalNumber(entry, "tz")).value_or(8);
    const QString name = CR::text(entry, "name");
    choice.name = !name.isEmpty() ? name : CR::text(entry, "display");

    if (!usable(lon, lat) && chosenCity) {
        const std::optional<double> cityLon = CR::optionalNumber(*chosenCity, "lon");
        const std::optional<double> cityLat = CR::optionalNumber(*chosenCity, "lat");
        if (usable(cityLon, cityLat)) {
            lon = cityLon;
            lat = cityLat;
        }
    }
    if (!usable(lon, lat)) {
        // An empty key would match every line; it finds nothing instead.
        QString key = CR::text(entry, "city");
        // The search key goes from the narrower to the wider name: city, then province, then the
        // place's own name for entries that have neither, such as backend results.
        if (key.isEmpty())
            key = CR::text(entry, "province");
        if (key.isEmpty())
            key = choice.name;
        const QString needle = key.toLower();
        for (const Json &candidate : CR::asList(flat)) {
            if (needle.isEmpty())
                break;
            if (!CR::text(candidate, "display").toLower().contains(needle))
                continue;
            const std::optional<double> foundLon = CR::optionalNumber(candidate, "lon");
            const std::optional<double> foundLat = CR::optionalNumber(candidate, "lat");
            if (usable(foundLon, foundLat)) {
                lon = foundLon;
                lat = foundLat;
            }
            // Only the first matching line is consulted, even when its coordinates are unusable;
            // later matches are not tried.
            break;
        }
    }
    // Each default fills only its own missing number. An entry with lon 100 and no lat, for which
    // no fallback was found, is reported as 100, 40; a given 0, 0 is not missing here and stays 0,
    // 0.
    choice.lon = lon.value_or(120);
    choice.lat = lat.value_or(40);
    const QString tzId = CR::text(entry, "tz_id");
    // Tested on the type and not on the text, so that an absent or null zone id leaves the
    // optional unset instead of holding an empty string.
    if (CR::member(entry, "tz_id").is_string())
        choice.tzId = tzId;
    return choice;
}

// A result with category 国外, lon 2.35, lat 48.85 and zone Europe/Paris gives "国外 · 2.35, 48.85 ·
// Europe/Paris".
QString PlaceRules::resultDetail(const PlaceEntry &entry)
{
    QStringList parts;
    const QString category = CR::text(entry, "category");
    if (!category.isEmpty())
        parts.append(category);
    const QString pair = coordinatePair(entry);
    if (!pair.isEmpty())
        parts.append(pair);
    const QString tzId = CR::text(entry, "tz_id");
    if (!tzId.isEmpty())
        parts.append(tzId);
    return parts.join(QStringLiteral(" · "));
}

// ---------------------------------------------------------------------------------------------
// Sheet

LocationBottomSheet::LocationBottomSheet(ApiService &api, OnPlaceSelected onPlaceSelected,
                                         Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_onPlaceSelected(std::move(onPlaceSelected))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("LocationBottomSheet"));
    const ThemeData &theme = AppTheme::currentTheme();
    QVBoxLayout *column = BottomSheet::sheetColumn(this);

    auto *searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("搜索国内 / 国外地点"));
    m_search->setAccessibleName(QStringLiteral("搜索地点"));
    m_search->setClearButtonEnabled(false);
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                        QLineEdit::LeadingPosition);
    m_clear = new QPushButton(QStringLiteral("清除"), this);
    m_clear->setFlat(true);
    searchRow->addWidget(m_search, 1);
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);

    auto *tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    const QString labels[2] = {QStringLiteral("国内"), QStringLiteral("国外")};
    auto *tabGroup = new QButtonGroup(this);
    // The button's id in the group is its tab index, 0 for domestic and 1 for overseas; _switchTab
    // and refresh rely on the same numbers.
    for (int i = 0; i < 2; ++i) {
        m_tabs[i] = new QToolButton(this);
        m_tabs[i]->setText(labels[i]);
        m_tabs[i]->setCheckable(true);
        m_tabs[i]->setCursor(Qt::PointingHandCursor);
        m_tabs[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        tabGroup->addButton(m_tabs[i], i);
        tabs->addWidget(m_tabs[i]);
    }
    Checkable::bindChoice(tabGroup, this, [this] { return m_tab; }, [this](int tab) { _switchTab(tab); });
    setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px;"
                                 " padding: 6px; color: %2; background: transparent; }"
                                 "QToolButton:checked { background: %3; color: white;"
                                 " font-weight: 600; border-color: %3; }")
                      .arg(css(theme.divider), css(theme.bodyMedium), css(theme.primary))
                  + AppTheme::focusRule(QStringLiteral("QToolButton"), theme, QStringLiteral("5px")));
    column->addLayout(tabs);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("PlaceList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWordWrap(true);
    m_list->setAccessibleName(QStringLiteral("地点"));
    // The current place takes the ring in place of a clear frame while the list has the focus;
    // no outline, as the style's focus frame would tint the row inside the ring.
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; outline: none; }"
                                         "QListWidget::item { border: 2px solid transparent;"
                                         " border-bottom: 1px solid %1; padding: 0; }")
                              .arg(css(AppTheme::withAlpha(theme.divider, 0.6)))
                          + AppTheme::focusRule(QStringLiteral("QListWidget::item"), theme));
    // List, message and progress share the space below the tabs with equal stretch. refresh shows
    // exactly one of them at a time.
    column->addWidget(m_list, 1);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    QPalette hint = m_message->palette();
    hint.setColor(QPalette::WindowText, theme.hint);
    m_message->setPalette(hint);
    column->addWidget(m_message, 1);
    m_progress = new BusyIndicator(theme.primary, 28, this);
    column->addWidget(m_progress, 1, Qt::AlignCenter);

    connect(m_search, &QLineEdit::textChanged, this, &LocationBottomSheet::_onSearchChanged);
    connect(m_clear, &QPushButton::clicked, this, &LocationBottomSheet::clearSearch);
    connect(m_list, &QListWidget::itemClicked, this, &LocationBottomSheet::activate);
    // Enter on the list is a tap on its current row.
    auto *enter = new QAction(m_list);
    // Covers both the main Return key and the keypad's Enter. The widget context limits them to
    // the list having the focus, so Enter in the search field does not pick a row.
    enter->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    enter->setShortcutContext(Qt::WidgetShortcut);
    connect(enter, &QAction::triggered, this, [this] {
        if (QListWidgetItem *item = m_list->currentItem())
            activate(item);
    });
    m_list->addAction(enter);

    // m_loading starts as true, so this first refresh shows the progress indicator before the tree
    // is requested. The widgets above must exist by now, as refresh touches them.
    refresh();
    Async::runDetached(_load());
}

// An index out of range is clamped: -1 gives the first tab and 5 the second.
QToolButton *LocationBottomSheet::tab(int index) const
{
    return m_tabs[std::clamp(index, 0, 1)];
}

QCoro::Task<void> LocationBottomSheet::_load()
{
    // Turns null when the widget is destroyed during the wait. Members may be touched after
    // co_await only once this has been checked.
    QPointer<LocationBottomSheet> self(this);
    try {
        const Json tree = co_await m_api.getCities3Level();
        if (!self)
            co_return;
        // Built into a local before any member is assigned, so an answer of the wrong shape throws
        // here and leaves m_tree and m_flat as they were, in step with each other.
        Json flat = PlaceRules::flatList(CR::expectList(tree, QStringLiteral("cities_3level")));
        m_tree = tree;
        m_flat = std::move(flat);
        m_loading = false;
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("LocationBottomSheet _load error: ")
                                    + Async::describeException(std::current_exception());
        if (!self)
            co_return;
        // A failed load also ends the loading state; the domestic tab then shows an empty list,
        // while search and the overseas tab remain usable.
        m_loading = false;
    }
    refresh();
}

void LocationBottomSheet::_switchTab(int tab)
{
    m_tab = tab;
    refresh();
    if (tab == 1)
        Async::runDetached(_loadPopularOverseas());
}

QCoro::Task<void> LocationBottomSheet::_loadPopularOverseas()
{
    // One request at a time, and none after a success. A failure leaves m_overseasLoaded false, so
    // switching to the tab again makes another attempt.
    if (m_overseasLoading || m_overseasLoaded)
        co_return;
    QPointer<LocationBottomSheet> self(this);
    m_overseasLoading = true;
    refresh();
    const QString query;
    const QString scope = QStringLiteral("overseas");
    std::optional<Json> answer;
    try {
        answer = co_await m_api.searchPlaces(query, overseasLimit, scope);
    } catch (...) {
        Async::rethrowIfCancelled();
        qWarning().noquote() << QStringLiteral("LocationBottomSheet overseas error: ")
                                    + Async::describeException(std::current_exception());
    }
    // Reached after success and failure alike; the handler above touches no member, so one check
    // is enough for both.
    if (!self)
        co_return;
    if (answer) {
        m_overseas = Json::array();
        for (const Json &result : *answer)
            m_overseas.push_back(PlaceRules::normalizeRemote(result));
        m_overseasLoaded = true;
    }
    m_overseasLoading = false;
    refresh();
}

void LocationBottomSheet::_onSearchChanged(const QString &text)
{
    m_query = text;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        // Without a stamp, neither a pending delay nor a request under way can match any more, so
        // no late answer fills the emptied results.
        m_searchStamp.reset();
        m_results = Json::array();
        m_searching = false;
        refresh();
        return;
    }
    // The counter only goes up and is not reset with the search, so a stamp is not reused. Typing
    // "a" and then "ab" within 250 ms gives stamps 1 and 2; the first delay ends, finds 2 as the
    // current stamp and sends nothing.
    const quint64 stamp = ++m_stamps;
    m_searchStamp = stamp;
    refresh();
    QPointer<LocationBottomSheet> self(this);
    m_clock.singleShot(std::chrono::milliseconds(searchDelayMs), this, [self, stamp, trimmed] {
        if (self)
            Async::runDetached(self->runSearch(stamp, trimmed));
    });
}

QCoro::Task<void> LocationBottomSheet::runSearch(quint64 stamp, QString trimmed)
{
    // Runs when the delay ends, and by then the text may have changed or been cleared.
    if (m_searchStamp != stamp || m_query.trimmed() != trimmed)
        co_return;
    QPointer<LocationBottomSheet> self(this);
    // Results of an earlier search stay listed during the wait, since refresh shows the progress
    // indicator only while m_results is empty.
    m_searching = true;
    refresh();
    const QString scope = QStringLiteral("all");
    std::optional<Json> answer;
    try {
        answer = co_await m_api.searchPlaces(trimmed, searchLimit, scope);
    } catch (...) {
        Async::rethrowIfCancelled();
        // Any failure falls back to the places the sheet already knows.
    }
    // The stamp is compared again because the text can change during the request. m_searching is
    // left alone here: it now belongs to the newer search, or was already reset when the text was
    // emptied.
    if (!self || m_searchStamp != stamp)
        co_return;
    // An empty answer still counts as an answer and leads to the no-results message. The local
    // search runs only when the call failed, and finds nothing while the tree has not been loaded.
    if (answer) {
        m_results = Json::array();
        for (const Json &result : *answer)
            m_results.push_back(PlaceRules::normalizeRemote(result));
    } else {
        m_results = PlaceRules::localSearch(m_flat, trimmed);
    }
    m_searching = false;
    refresh();
}

void LocationBottomSheet::clearSearch()
{
    // Keeps clear() from reaching _onSearchChanged through textChanged; the state is reset below
    // and the list rebuilt once.
    const QSignalBlocker quiet(m_search);
    m_search->clear();
    m_searchStamp.reset();
    m_query.clear();
    m_results = Json::array();
    m_searching = false;
    refresh();
}

bool LocationBottomSheet::showsProgress() const
{
    // isHidden reflects the indicator's own flag, whereas isVisible would also be false while the
    // sheet itself is not on screen.
    return !m_progress->isHidden();
}

// Rebuilds the whole view from the members, so callers change state first and then call this. The
// cases are ranked: the initial load hides everything else, a non-empty query comes before the
// tabs, and the tree is shown last.
void LocationBottomSheet::refresh()
{
    m_clear->setVisible(!m_query.isEmpty());
    for (int i = 0; i < 2; ++i)
        m_tabs[i]->setChecked(i == m_tab);

    // Deletes the items, so a QListWidgetItem pointer taken before a refresh must not be used
    // after it.
    m_list->clear();
    QString message;
    bool progress = false;
    if (m_loading) {
        progress = true;
    } else if (!m_query.isEmpty()) {
        if (m_searching && m_results.empty())
            progress = true;
        else if (!m_results.empty())
            fillResults(m_results);
        else
            message = QStringLiteral("无搜索结果（国内可试中文地名，国外可试英文城市名）");
    } else if (m_tab == 1) {
        if (m_overseasLoading && m_overseas.empty())
            progress = true;
        else if (!m_overseas.empty())
            fillResults(m_overseas);
        else
            message = QStringLiteral("暂无海外城市数据，请在上方搜索");
    } else {
        fillTree();
    }
    m_progress->setVisible(progress);
    m_message->setText(message);
    m_message->setVisible(!progress && !message.isEmpty());
    m_list->setVisible(!progress && message.isEmpty());
}

// The row's data goes into the item and its look into a label placed over it. rowTexts and
// activate read only the item.
void LocationBottomSheet::addRow(const QString &text, const QString &detail, Row kind, int a,
                                 int b, int c)
{
    // Gives left margins of 4 for provinces and results, 24 for cities and 44 for areas.
    const int depth = kind == Row::City ? 1 : kind == Row::Area ? 2 : 0;
    auto *item = new QListWidgetItem;
    item->setData(kKind, int(kind));
    item->setData(kFirst, a);
    item->setData(kSecond, b);
    item->setData(kThird, c);
    item->setData(Qt::AccessibleTextRole, text);
    item->setData(Qt::AccessibleDescriptionRole, detail);
    // The list takes ownership here, and the item has to be in the list before setItemWidget can
    // attach a label to it.
    m_list->addItem(item);
    // A label draws the row, indented by its depth in the tree; it lets presses through to
    // the list, which tells the taps.
    auto *label = new QLabel(detail.isEmpty() ? text : text + QLatin1Char('\n') + detail);
    // Names come from the backend; plain text keeps any markup in them from being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setContentsMargins(4 + depth * 20, 7, 4, 7);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    // An item does not take its height from the widget set on it, so the label's height is passed
    // on, including the second line when there is a detail.
    item->setSizeHint(QSize(0, label->sizeHint().height()));
    m_list->setItemWidget(item, label);
}

// Adds rows only for open branches: a closed province is one row and its cities are skipped. The
// loop indexes become the row's data, so they stay valid only as long as m_tree is unchanged.
void LocationBottomSheet::fillTree()
{
    const Json &tree = CR::asList(m_tree);
    for (int p = 0; p < int(tree.size()); ++p) {
        const Json &province = tree[p];
        // An unset optional equals no index, so every province is closed until one is tapped.
        const bool provinceOpen = m_expandedProvince == p;
        addRow(QString(provinceOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ "))
                   + CR::text(province, "name"),
               {}, Row::Province, p, -1, -1);
        if (!provinceOpen)
            continue;
        const Json &cities = CR::list(province, "cities");
        for (int c = 0; c < int(cities.size()); ++c) {
            const Json &city = cities[c];
            const bool cityOpen = m_expandedCity == c;
            addRow((cityOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ "))
                       + CR::text(city, "name"),
                   {}, Row::City, p, c, -1);
            if (!cityOpen)
                continue;
            const Json &areas = CR::list(city, "areas");
            for (int a = 0; a < int(areas.size()); ++a) {
                const QString pair = coordinatePair(areas[a]);
                addRow(CR::text(areas[a], "name"),
                       pair,
                       Row::Area, p, c, a);
            }
        }
    }
}

void LocationBottomSheet::fillResults(const Json &entries)
{
    // The row stores the position in the list it was filled from; activate must pick that same
    // list to resolve it.
    for (int i = 0; i < int(entries.size()); ++i)
        addRow(CR::text(entries[i], "display"), PlaceRules::resultDetail(entries[i]), Row::Result,
               i, -1, -1);
}

QStringList LocationBottomSheet::rowTexts() const
{
    QStringList texts;
    // The arrow of tree rows is stripped, so "▾ X" and "▸ X" both read as "X" whether the branch
    // is open or not.
    for (int i = 0; i < m_list->count(); ++i)
        texts.append(m_list->item(i)->data(Qt::AccessibleTextRole).toString().trimmed().remove(
            QRegularExpression(QStringLiteral("^[▸▾] "))));
    return texts;
}

bool LocationBottomSheet::tapRow(const QString &text)
{
    const QStringList texts = rowTexts();
    // Where several rows share the same text, the first one is tapped.
    const int index = int(texts.indexOf(text));
    if (index < 0)
        return false;
    activate(m_list->item(index));
    return true;
}

void LocationBottomSheet::activate(QListWidgetItem *item)
{
    if (!item)
        return;
    // Everything needed is read from the item up front, because the refresh calls below delete it.
    const auto kind = Row(item->data(kKind).toInt());
    const int a = item->data(kFirst).toInt();
    const int b = item->data(kSecond).toInt();
    const int c = item->data(kThird).toInt();
    switch (kind) {
    case Row::Province:
        // Tapping the open province closes it and tapping another moves the opening there: with 2
        // open, a tap on 2 leaves none and a tap on 5 leaves 5.
        m_expandedProvince = m_expandedProvince == a ? std::nullopt : std::optional<int>(a);
        refresh();
        return;
    case Row::City: {
        const Json &province = CR::asList(m_tree)[a];
        const Json &city = CR::list(province, "cities")[b];
        // Without areas there is nothing to open, so the tap selects the city itself.
        if (CR::list(city, "areas").empty()) {
            m_chosenCity = city;
            _select(PlaceRules::cityEntry(province, city));
            return;
        }
        m_expandedCity = m_expandedCity == b ? std::nullopt : std::optional<int>(b);
        refresh();
        return;
    }
    case Row::Area: {
        const Json &province = CR::asList(m_tree)[a];
        const Json &city = CR::list(province, "cities")[b];
        // Must be stored before _select, which hands it to choose as the source for an area
        // without usable coordinates.
        m_chosenCity = city;
        _select(PlaceRules::areaEntry(province, city, CR::list(city, "areas")[c]));
        return;
    }
    case Row::Result: {
        // The same test by which refresh chose the list to show; the two have to change together,
        // or a tap would report a different place from the one displayed.
        const Json &entries = !m_query.isEmpty() ? m_results : m_overseas;
        // Passes a copy, so the entry does not depend on the result list while the selection runs.
        if (a < int(entries.size()))
            _select(Json(entries[a]));
        return;
    }
    }
}

void LocationBottomSheet::_select(const PlaceEntry &entry)
{
    const Json *chosen = m_chosenCity ? &*m_chosenCity : nullptr;
    // Resolved before the callback runs, so the reported values are local and do not depend on the
    // widget surviving it.
    const PlaceChoice choice = PlaceRules::choose(entry, chosen, m_flat);
    // The callback is the caller's code and may destroy this widget; nothing of it is used
    // afterwards unless the pointer is still set.
    QPointer<LocationBottomSheet> self(this);
    if (m_onPlaceSelected)
        m_onPlaceSelected(choice.name, choice.lon, choice.lat, choice.tz, choice.tzId);
    if (!self)
        return;
    // Closes only when the direct parent is a BottomSheet; placed in any other parent, the widget
    // reports the place and stays open.
    if (auto *sheet = qobject_cast<BottomSheet *>(parentWidget()))
        sheet->finish(1);
}

// Searches the whole window that holds the context, at any depth, and returns null when no such
// sheet is open there.
LocationBottomSheet *LocationBottomSheet::find(QWidget *context)
{
    return context->window()->findChild<LocationBottomSheet *>();
}

QCoro::Task<void> LocationBottomSheet::show(QWidget *context, ApiService &api,
                                            OnPlaceSelected onPlaceSelected, Clock &clock)
{
    // The widget keeps references to the API service and the clock, not copies, so both must
    // outlive it.
    auto *content = new LocationBottomSheet(api, std::move(onPlaceSelected), clock);
    // The height follows the window's: at a share of 0.7, a window 1000 high gives 700, with
    // fractions cut off.
    BottomSheet::Height height = [](int windowHeight) { return int(windowHeight * heightShare); };
    QPointer<BottomSheet> sheet = BottomSheet::open(context, content, std::move(height));
    co_await BottomSheet::closedResult(sheet);
}
