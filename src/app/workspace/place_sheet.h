#pragma once

// The sheet in which the birth place is chosen: the domestic place tree, popular overseas places
// and a search on the backend with a local fallback. It reports one place and closes.

#include "utils/json.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class ApiService;
class BusyIndicator;
class Clock;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// A place as the sheet lists it: a map with display, name, city, province, lon, lat, tz, tz_id
// and category (some keys may be missing).
using PlaceEntry = Json;

// The place the sheet reports.
struct PlaceChoice
{
    QString name;
    double lon = 120;
    double lat = 40;
    double tz = 8;
    std::optional<QString> tzId;

    bool operator==(const PlaceChoice &) const = default;
};

namespace PlaceRules {

// Every domestic place of the tree: one entry per area, or one per city without areas.
Json flatList(const Json &tree);
// A backend search or overseas result as an entry.
PlaceEntry normalizeRemote(const Json &result);
// The flat entries whose display line holds `text`, without regard to case, in list order.
Json localSearch(const Json &flat, const QString &text);
// The tree's one-off entries for a city without areas and for an area.
PlaceEntry cityEntry(const Json &province, const Json &city);
PlaceEntry areaEntry(const Json &province, const Json &city, const Json &area);
// What a selection reports: missing or zero coordinates are taken from the city last chosen
// in the tree, then from the first flat entry that names the place; 120 and 40 stand for
// coordinates still missing, 8 for a missing offset.
PlaceChoice choose(const PlaceEntry &entry, const Json *chosenCity, const Json &flat);
// The second line of a result: category · lon, lat · zone id; empty parts left out.
QString resultDetail(const PlaceEntry &entry);

} // namespace PlaceRules

class LocationBottomSheet : public QWidget
{
    Q_OBJECT

public:
    using OnPlaceSelected = std::function<void(const QString &name, double lon, double lat,
                                               double tz, std::optional<QString> tzId)>;

    static constexpr int searchDelayMs = 250;
    static constexpr int searchLimit = 30;
    static constexpr int overseasLimit = 50;
    static constexpr double heightShare = 0.7;

    LocationBottomSheet(ApiService &api, OnPlaceSelected onPlaceSelected, Clock &clock,
                        QWidget *parent = nullptr);

    // Opens the sheet on the window of `context`; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, ApiService &api,
                                  OnPlaceSelected onPlaceSelected, Clock &clock);
    static LocationBottomSheet *find(QWidget *context);

    QLineEdit *searchField() const { return m_search; }
    QPushButton *clearButton() const { return m_clear; }
    QToolButton *tab(int index) const;
    QListWidget *list() const { return m_list; }
    // The message shown in place of an empty list.
    QLabel *message() const { return m_message; }
    bool isLoading() const { return m_loading; }
    bool isSearching() const { return m_searching; }
    bool showsProgress() const;
    const Json &results() const { return m_results; }
    // The first line of each listed row, in order.
    QStringList rowTexts() const;
    // Taps the listed row whose first line is `text`; false when none is listed.
    bool tapRow(const QString &text);

    void _switchTab(int tab);
    void _onSearchChanged(const QString &text);
    void _select(const PlaceEntry &entry);

private:
    enum class Row { Province, City, Area, Result };

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadPopularOverseas();
    QCoro::Task<void> runSearch(quint64 stamp, QString trimmed);
    void clearSearch();
    void refresh();
    void fillTree();
    void fillResults(const Json &entries);
    void addRow(const QString &text, const QString &detail, Row kind, int a, int b, int c);
    void activate(QListWidgetItem *item);

    ApiService &m_api;
    OnPlaceSelected m_onPlaceSelected;
    Clock &m_clock;

    Json m_tree = Json::array();
    Json m_flat = Json::array();
    Json m_overseas = Json::array();
    Json m_results = Json::array();
    bool m_loading = true;
    bool m_searching = false;
    bool m_overseasLoading = false;
    bool m_overseasLoaded = false;
    int m_tab = 0;
    QString m_query;
    // Set by each change to a non-blank text; only the search of the newest one shows.
    std::optional<quint64> m_searchStamp;
    quint64 m_stamps = 0;
    std::optional<int> m_expandedProvince;
    std::optional<int> m_expandedCity;
    std::optional<Json> m_chosenCity;

    QLineEdit *m_search;
    QPushButton *m_clear;
    QToolButton *m_tabs[2];
    QListWidget *m_list;
    QLabel *m_message;
    BusyIndicator *m_progress;
};
