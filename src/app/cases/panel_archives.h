#pragma once

#include "cases/archive_service.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApiService;
class AuthProvider;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;
class QVBoxLayout;

// The user's own cases: the list of the local case store with a name filter, one case in
// detail, delete, open in the workspace, CSV export, CSV and XLSX import, and the cloud
// archive's upload, download and clearing.
class PanelArchives : public QWidget
{
    Q_OBJECT

public:
    using CaseSelected = std::function<void(const CaseData &)>;
    // Asks the user to sign in; true when a session is open afterwards.
    using SignIn = std::function<QCoro::Task<bool>()>;

    static constexpr int searchDelayMs = 200;
    // Cards built at once; the rest come on request, so a store of thousands stays quick.
    static constexpr int cardsPerBatch = 200;

    PanelArchives(ApiService &api, AuthProvider &auth, CaseSelected onCaseSelected, QString logTag,
                  SignIn signIn, QWidget *parent = nullptr);
    ~PanelArchives() override;

    const std::vector<ArchiveRecord> &allCases() const { return m_all; }
    const std::vector<ArchiveRecord> &shownCases() const { return m_shown; }
    bool isLoading() const { return m_loading; }
    const std::optional<ArchiveRecord> &detailCase() const { return m_detail; }
    QTimer *searchTimer() const { return m_searchTimer; }
    ArchiveService &service() const { return *m_service; }

    QCoro::Task<void> _loadCases();
    QCoro::Task<void> _deleteCase(ArchiveRecord record);
    QCoro::Task<void> _clearLocal();
    QCoro::Task<void> _clearCloud();
    QCoro::Task<void> _uploadToCloud();
    QCoro::Task<void> _downloadFromCloud();
    QCoro::Task<void> _importCases();
    QCoro::Task<void> _exportCases();

    void _toggleDetail(int position);
    void _onSelectCase(const ArchiveRecord &record);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Reads the store again. With `showProgress` the list gives way to the turning ring; without,
    // it stays until an answer that differs from it replaces it.
    QCoro::Task<void> loadCases(bool showProgress);
    // After a reload, the detail shows the stored case of the same key, or closes when it is gone.
    void followDetail();
    void _initUserId();
    void onAuthChanged();
    void _applyFilter();
    void refresh();
    QWidget *_buildSearchBar();
    QWidget *_buildToolbar();
    QToolButton *_toolBtnWidget(const QString &label, int icon);
    QWidget *_buildList();
    QWidget *_buildCard(const ArchiveRecord &record, int position);
    // Signed in without the user's id: says so and offers to load the profile again.
    QWidget *_buildAccountMissing();
    // Loads the profile again, and says so when it still cannot be loaded.
    QCoro::Task<void> retryProfile();
    QWidget *_buildDetailView();
    QCoro::Task<bool> loginGuard();
    // The login guard, then the confirmation when a title is given.
    QCoro::Task<bool> signedInAndConfirmed(QString title, QString content);
    // A cloud action's work and its name; the work gives the message shown after the list has
    // been reloaded, and stops before it touches the store once `StillOwner` says the user it
    // started for is no longer signed in.
    struct CloudStep
    {
        using StillOwner = std::function<bool()>;
        QCoro::Task<QString> (*run)(ApiService &, std::shared_ptr<ArchiveService>, StillOwner);
        QString name;
    };
    QCoro::Task<void> runCloudAction(CloudStep step, QString busyText, QString failurePrefix);
    static QCoro::Task<QString> clearCloudStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                               CloudStep::StillOwner stillOwner);
    static QCoro::Task<QString> uploadStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                           CloudStep::StillOwner stillOwner);
    static QCoro::Task<QString> downloadStep(ApiService &api, std::shared_ptr<ArchiveService> service,
                                             CloudStep::StillOwner stillOwner);
    void showMessage(const QString &text);
    void setStatus(const QString &text);
    void log(const QString &text) const;

    ApiService &m_api;
    AuthProvider &m_auth;
    CaseSelected m_onCaseSelected;
    QString m_logTag;
    SignIn m_signIn;

    // Shared with the running actions, so none outlives the store it works on.
    std::shared_ptr<ArchiveService> m_service;
    std::vector<ArchiveRecord> m_all;
    std::vector<ArchiveRecord> m_shown;
    bool m_loading = true;
    std::optional<QString> m_loadError;
    QString m_query;
    std::optional<qint64> m_userId;
    // Signed in, but the profile and with it the user's id could not be loaded.
    bool m_accountMissing = false;
    std::optional<ArchiveRecord> m_detail;
    std::optional<int> m_detailPosition;
    int m_cardLimit = cardsPerBatch;
    // Loads answer in order: only the newest one fills the list.
    quint64 m_loadGeneration = 0;

    QLineEdit *m_searchField;
    QToolButton *m_clearButton;
    QTimer *m_searchTimer;
    // Gathers the store's changes and showings of one moment into one reload.
    QTimer *m_reloadTimer;
    QWidget *m_toolbar = nullptr;
    QLabel *m_status;
    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_content;
};
