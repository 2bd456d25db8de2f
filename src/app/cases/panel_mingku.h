#pragma once

#include "cases/archive_service.h"
#include "cases/mingku_model.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class ApiService;
class AuthProvider;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// The shared public case library: pages of 50 cases, one filter at a time, the detail of one
// case (held by the workspace), the viewing gate for viewers without an account, and deletion
// for administrators.
class PanelMingku : public QWidget
{
    Q_OBJECT

public:
    using CaseSelected = std::function<void(const CaseData &)>;
    // Asks the workspace to hold (case, id, loading) and show it.
    using DetailChanged = std::function<void(std::optional<Json>, std::optional<qint64>, bool)>;
    using SignIn = std::function<QCoro::Task<bool>()>;

    static constexpr int loadMoreDistance = 200;

    PanelMingku(ApiService &api, AuthProvider &auth, CaseSelected onCaseSelected,
                std::optional<Json> detailCase, std::optional<qint64> detailId, bool detailLoading,
                DetailChanged onDetailChanged, QString logTag, SignIn signIn, QWidget *parent = nullptr);
    ~PanelMingku() override;

    // The workspace's receiver, when it could not be given at construction.
    void setOnDetailChanged(DetailChanged onDetailChanged) { m_onDetailChanged = std::move(onDetailChanged); }
    // The workspace's three fields after a change.
    void setDetail(std::optional<Json> detailCase, std::optional<qint64> detailId, bool detailLoading);

    const std::optional<std::vector<Json>> &records() const { return _records; }
    bool isLoading() const { return _loading; }
    bool isLoadingMore() const { return _loadingMore; }
    bool hasMore() const { return _hasMore; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<MingkuModel::Filter> &filter() const { return m_filter; }

    // Pull to refresh: the unfiltered first page.
    QCoro::Task<void> reload();
    QCoro::Task<void> _load(bool append, std::optional<MingkuModel::Filter> filter);
    QCoro::Task<void> _loadMore();
    QCoro::Task<bool> _gateView(Json record);
    QCoro::Task<void> _openCase(Json record);
    QCoro::Task<void> _toggleDetail(Json record);
    QCoro::Task<void> _deleteCase(Json record);
    void _closeDetail();
    void chooseChip(const MingkuModel::FilterRow &row, const QString &chip);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildList();
    void appendCards(std::size_t from);
    void refreshFooter();
    void refreshFilterBar();
    // Fills the filter bar; gives its lines in their order.
    QWidgetList buildFilterLines();
    // Whether the chip of the row (全部 when `chip` is empty) shows as the one in force.
    bool chipShown(const MingkuModel::FilterRow &row, const QString &chip) const;
    void fitFilterBar();
    void refreshDetailButtons();
    // Whether the case with this id is the one open (or being fetched) in the detail.
    bool isOpen(const std::optional<qint64> &id) const;
    void refreshMode();
    QWidget *buildFilterBar();
    QWidget *buildCard(const Json &record, int position);
    QWidget *buildDetailView(const Json &record);
    void onScrolled();
    void showMessage(const QString &text);
    void notifyDetail(std::optional<Json> detailCase, std::optional<qint64> detailId, bool loading);

    ApiService &m_api;
    AuthProvider &m_auth;
    CaseSelected m_onCaseSelected;
    std::optional<Json> m_detailCase;
    std::optional<qint64> m_detailId;
    bool m_detailLoading;
    DetailChanged m_onDetailChanged;
    QString m_logTag;
    SignIn m_signIn;

    std::optional<std::vector<Json>> _records;
    bool _loading = true;
    bool _loadingMore = false;
    bool _hasMore = true;
    int _offset = 0;
    std::optional<QString> _error;
    std::optional<MingkuModel::Filter> m_filter;
    bool _showFilters = false;
    // Every first-page load starts a new generation; answers of an older one are dropped.
    quint64 m_generation = 0;

    QStackedWidget *m_modes;
    QWidget *m_filterBar;
    QVBoxLayout *m_filterLayout;
    QVBoxLayout *m_listColumn;
    QVBoxLayout *m_listHost;
    QPointer<QWidget> m_listArea;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_cardsLayout = nullptr;
    QPointer<QWidget> m_footer;
    std::vector<std::pair<std::optional<qint64>, QPointer<QPushButton>>> m_detailButtons;
    QVBoxLayout *m_detailHost;
    QPointer<QWidget> m_detailView;
};
