#pragma once

// The chart workspace: the star chart with its pan and zoom, the navigation rail and the page host, the birth-data form, and the calculations they start.

#include "cases/archive_service.h"
#include "workspace/input_screen_state.h"
#include "workspace/workspace_layout.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <functional>
#include <optional>

class ApiService;
class AuthProvider;
class BusyIndicator;
class ChartProvider;
class ChartTransform;
class ChartViewer;
class Clock;
class DrawnButton;
class NotesDictation;
class QLabel;
class QLineEdit;
class SettingsPage;
class QStackedWidget;
class QTextDocument;
class UnsavedNotesGuard;
class PanelPiduan;
class TimePopupHost;
class VersionChecker;
class VoiceInputProvider;
class WorkspaceRail;
class WorkspaceTitleBar;

// One stateful screen. Every change of its state, of the chart state or of the session ends in
// refresh(), which brings every part up to date from the state; the chart maps it reads belong
// to the chart state and are never changed here.
class InputScreen : public QWidget
{
    Q_OBJECT

public:
    // The content-panel pages in the order of their indices.
    static const QStringList &panelKeys();
    static constexpr qint64 settingChangeWindowMs = 800;

    // `voice` looks the voice-input state up on first use; `clock` times the option throttle
    // and dates the form.
    InputScreen(ApiService &api, ChartProvider &chart, AuthProvider &auth,
                std::function<VoiceInputProvider &()> voice, Clock &clock,
                QWidget *parent = nullptr);
    ~InputScreen() override;

    const InputScreenState &state() const { return m_state; }
    // A field's page is built when the field is asked for before the page was first shown:
    // the page makes the field answer the user's edits.
    QLineEdit *nameField();
    QLineEdit *lonField();
    QLineEdit *latField();
    QLineEdit *tzField();
    QTextDocument *notes() const { return _notesController; }
    QLineEdit *dingxingField();
    QLineEdit *tongluoField();
    ChartViewer *chartViewer() const { return m_viewer; }
    WorkspaceRail *rail() const { return m_rail; }
    QStackedWidget *pages() const { return m_pages; }
    TimePopupHost *timePopup() const { return m_timePopup; }

    // Brings every part of the screen up to date with the state.
    void refresh();

    // The place sheet's answer: name, coordinates, offset and zone id; (120, 40) means that
    // the sheet found no coordinates, and only the name and the zone id are taken.
    void onPlaceSelected(const QString &name, double lon, double lat, double tz,
                         std::optional<QString> tzId);
    // The date sheet's answer: the birth and base date-times and the calendar. Nothing is
    // recalculated.
    void onDateConfirmed(int year, int month, int day, int hour, int minute,
                         const QString &dateType);
    // The four-pillar search's pick: a solar birth date-time.
    void onReversePicked(int year, int month, int day, int hour, int minute);
    void _goPanel(const QString &key);

    QCoro::Task<void> _calculate();
    QCoro::Task<void> _calculateSilent();
    QCoro::Task<void> _autoCalculate();
    QCoro::Task<void> _onTimeAdjust();
    QCoro::Task<void> _onSettingChanged();
    QCoro::Task<void> _autoResolveTimezone();

    // The star chart's taps: the planet information and the shensha meanings.
    void _showPlanetInfoDialog(const QString &name, bool isLiunianLayer);
    void _onShenshaTap(int slot, const QString &branch, const QStringList &names,
                       const QString &layer);
    // Chart and display settings: the stored copy, the cloud copy and the settings page.
    Json _buildSettingsMap() const;
    // Throws at the first value of the wrong kind; what came before it stays applied.
    void _applySettingsMap(const Json &settings);
    QCoro::Task<void> _saveSettings();
    void storeSettings() const;
    QCoro::Task<void> _loadSettings();
    QCoro::Task<bool> _ensureLoginForSettings();
    QCoro::Task<void> _uploadSettingsToCloud();
    QCoro::Task<void> _downloadSettingsFromCloud();
    // The shensha names the settings offer, without the growth stages and the transformed
    // stars of the last chart, sorted.
    QStringList _allShenshaNames() const;
    // The backend's category table when it came, else the built-in one.
    SettingNames _getCategories() const;
    SettingsPage *settingsPage();

    void _appendVoiceText(const QString &recognised);
    void _onVoiceStop();
    // Ends a dictation under way, then replaces the notes as a whole, as one step of the
    // editor's history.
    void replaceNotes(const QString &notes);

    // Case hand-over. 保存 stores the form as a case of the local archive; a case opened in the
    // archives or the case library fills the form and is calculated. The second form is the
    // same opening as a task, for callers that wait for it.
    QCoro::Task<void> _saveToArchive();
    void _onArchiveSelected(const CaseData &caseData);
    QCoro::Task<void> openCase(CaseData caseData);
    // The case library's open case: stored here so that it survives the page's rebuilds.
    void onDetailChanged(std::optional<Json> caseMap, std::optional<qint64> id, bool loading);

    // Version check: once after start-up and on the backend's update signal.
    void _startSilentUpdate();
    void _onServerUpdateSignal(const QString &latestVersion);
    void _showUpdateDialog(const Json &record);
    VersionChecker *versionChecker() const { return m_versionCheck; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Start-up after the first frame.
    QCoro::Task<void> startUp();
    void _onAuthChanged();

    // Calculation helpers.
    QCoro::Task<void> optionPass();
    // A natal pass and, unless the chart is 七政凌犯盘, a flow-year pass; then the mode switch
    // follows the chart state's mode again.
    QCoro::Task<void> optionPasses();
    // One more natal pass after the newest time-zone answer changed what the last pass used.
    QCoro::Task<void> zonePass();
    void takeXingyaoNamesFromNatalChart();
    void showCalculationMessage(const QString &text);

    // Every end of a dictation, and the voice controls' width.
    void onVoiceChanged();

    // Layout and the chart area.
    void placeParts();
    void placeVoiceControls();
    void refreshChartArea();
    void refreshRail();
    void _modeToggleTapped();
    void _collapseTapped();
    void _openHomePage();
    void createTimePopup();
    // Signed out: the sign-in form; signed in: the profile page.
    void _accountTapped();

    // The content panel. The pages that need no chart are built the first time they are shown
    // (or their parts are asked for): most starts never show one.
    void buildPages();
    void buildPageOnce(int index);
    void refreshPages();
    QWidget *_buildAbout();

    // The birth-data form.
    QWidget *_buildInputForm();
    QWidget *_numField(const QString &label, QLineEdit *field,
                       const std::function<void(const QString &)> &onEdited);
    void refreshForm();
    void onLonEdited(const QString &text);
    void onLatEdited(const QString &text);
    void onTzEdited(const QString &text);
    void openPlaceSheet();
    void setCoordinateTexts();
    // What the first coordinate field that does not read as a number in its range should hold;
    // none when all three read. The form neither casts nor saves while one does not.
    std::optional<QString> unreadableCoordinate() const;
    // Marks each coordinate field that does not read, as the place box marks a missing place.
    void markCoordinateFields();
    // The form's sheets and dialogs.
    QCoro::Task<void> openDateSheet();
    QCoro::Task<void> openPlaceSheetTask();
    QCoro::Task<void> openReverseSearch();
    // The solar date-time of the lunar birth in `request`: from the chart on show when it is
    // this birth's, else from the service's conversion; none when neither can tell.
    QCoro::Task<std::optional<std::array<int, 5>>> solarBirthFor(ChartRequest request);
    QCoro::Task<void> saveFormAsCase(ArchiveRecord fresh);
    void setUpVersionCheck();

    // The settings page.
    QWidget *_buildSettings();
    void refreshSettings();
    void onOptionPicked(const QString &key, const QString &code);
    void onThemePicked(const QString &key);
    void onToleranceEdited(double ChartOptions::*option, double fallback, const QString &text);
    void onDisplayEdited();
    void setToleranceTexts();
    // Opens the sign-in form (cloud copy, case panels); false: no session was opened.
    QCoro::Task<bool> askToSignIn();
    // A signed-in user who said yes to overwriting the other copy.
    QCoro::Task<bool> confirmCloudAction(QString title, QString question);
    ApiService &m_api;
    ChartProvider &m_chart;
    AuthProvider &m_auth;
    std::function<VoiceInputProvider &()> m_voiceLookup;
    Clock &m_clock;

    InputScreenState m_state;
    // Holds the form's and the tolerances' fields, hidden, until their page is built.
    QWidget *m_unplacedFields;
    QLineEdit *_nameController;
    QLineEdit *_lonController;
    QLineEdit *_latController;
    QLineEdit *_tzController;
    QTextDocument *_notesController;
    NotesDictation *m_dictation;
    QLineEdit *_dingxingController;
    QLineEdit *_tongluoController;
    // One pan and zoom for both layouts: it survives a change of orientation.
    ChartTransform *_transformController;
    // Only the newest time-zone answer is applied: an older one would undo a newer edit.
    quint64 m_timezoneRequests = 0;
    // An option change fell inside the throttle window; one trailing change is due.
    bool m_settingChangeHeld = false;
    SettingsPage *m_settingsPage = nullptr;

    WorkspaceLayout m_layout;
    ChartViewer *m_viewer;
    WorkspaceRail *m_rail;
    QStackedWidget *m_pages;
    WorkspaceTitleBar *m_titleBar;
    DrawnButton *m_expandTab;
    DrawnButton *m_homeButton;
    // Landscape's voice controls; portrait's sit in the title bar.
    QWidget *m_voiceControls;
    // Made once: its editor and microphone live as long as the workspace, through every new
    // chart and theme.
    PanelPiduan *m_notesPanel = nullptr;
    UnsavedNotesGuard *m_notesGuard = nullptr;
    TimePopupHost *m_timePopup;
    struct FormParts;
    std::unique_ptr<FormParts> m_form;
    struct PageInputs;
    std::unique_ptr<PageInputs> m_pageInputs;
    VersionChecker *m_versionCheck = nullptr;
};
