#pragma once

// The chart workspace: the star chart with its pan and zoom, the navigation rail and the page host, the birth-data form, and the calculations they start.

#include "cases/archive_service.h"
#include "workspace/input_screen_state.h"
#include "workspace/workspace_layout.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class ApiService;
class AuthProvider;
class BusyIndicator;
class ChartProvider;
class ChartTransform;
class ChartViewer;
class Clock;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTextDocument;
class TapArea;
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
    QLineEdit *nameField() const { return _nameController; }
    QLineEdit *lonField() const { return _lonController; }
    QLineEdit *latField() const { return _latController; }
    QLineEdit *tzField() const { return _tzController; }
    QTextDocument *notes() const { return _notesController; }
    ChartViewer *chartViewer() const { return m_viewer; }
    WorkspaceRail *rail() const { return m_rail; }
    QStackedWidget *pages() const { return m_pages; }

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

    void _onArchiveSelected(const CaseData &caseData);
    // Asks the user to sign in for a case panel; true when signed in afterwards.
    QCoro::Task<bool> _requestSignIn();

    void _appendVoiceText(const QString &recognised);
    void _onVoiceStop();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Start-up after the first frame.
    QCoro::Task<void> startUp();
    void _onAuthChanged();

    // Calculation helpers.
    QCoro::Task<void> optionPass();
    void takeXingyaoNamesFromNatalChart();
    void showCalculationMessage(const QString &text);

    // Layout and the chart area.
    void placeParts();
    void refreshChartArea();
    void refreshRail();
    void _modeToggleTapped();
    void _collapseTapped();
    void _openHomePage();

    // The content panel.
    void buildPages();
    void refreshPages();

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

    ApiService &m_api;
    ChartProvider &m_chart;
    AuthProvider &m_auth;
    std::function<VoiceInputProvider &()> m_voiceLookup;
    Clock &m_clock;

    InputScreenState m_state;
    QLineEdit *_nameController;
    QLineEdit *_lonController;
    QLineEdit *_latController;
    QLineEdit *_tzController;
    QTextDocument *_notesController;
    // One pan and zoom for both layouts: it survives a change of orientation.
    ChartTransform *_transformController;
    // Only the newest time-zone answer is applied: an older one would undo a newer edit.
    quint64 m_timezoneRequests = 0;

    WorkspaceLayout m_layout;
    ChartViewer *m_viewer;
    WorkspaceRail *m_rail;
    QStackedWidget *m_pages;
    WorkspaceTitleBar *m_titleBar;
    TapArea *m_expandTab;
    TapArea *m_homeButton;
    struct FormParts;
    std::unique_ptr<FormParts> m_form;
    struct PageInputs;
    std::unique_ptr<PageInputs> m_pageInputs;
    // The public case open in the library's detail view, held here so it outlives the panel.
    std::optional<Json> m_libraryDetailCase;
    std::optional<qint64> m_libraryDetailId;
    bool m_libraryDetailLoading = false;
};
