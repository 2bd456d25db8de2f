#include "workspace/input_screen.h"
#include "workspace/input_screen_parts.h"

#include "platform/url_launcher.h"
#include "account/auth_provider.h"
#include "account/login_dialog.h"
#include "chart/chart_provider.h"
#include "voice/voice_input_provider.h"
#include "workspace/chart_viewer.h"
#include "workspace/notes_dictation.h"
#include "workspace/workspace_chrome.h"
#include "workspace/workspace_rail.h"
#include "workspace/time_popup.h"
#include "workspace/unsaved_notes_guard.h"
#include "backend/api_service.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "panels/panel_piduan.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/platform.h"
#include "voice/vocab.h"
#include "voice/voice_control_buttons.h"

#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace {
QCoro::Task<void> openLoginDialog(QWidget *screen, AuthProvider &auth)
{
    co_await LoginDialog::show(screen, auth);
}
} // namespace

InputScreen::InputScreen(ApiService &api, ChartProvider &chart, AuthProvider &auth,
                         std::function<VoiceInputProvider &()> voice, Clock &clock,
                         QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_chart(chart)
    , m_auth(auth)
    , m_voiceLookup(std::move(voice))
    , m_clock(clock)
    , m_unplacedFields(new QWidget(this))
    , _nameController(new QLineEdit(m_unplacedFields))
    , _lonController(new QLineEdit(m_unplacedFields))
    , _latController(new QLineEdit(m_unplacedFields))
    , _tzController(new QLineEdit(m_unplacedFields))
    , _notesController(new QTextDocument(this))
    , m_dictation(new NotesDictation(_notesController, this))
    , _dingxingController(new QLineEdit(m_unplacedFields))
    , _tongluoController(new QLineEdit(m_unplacedFields))
    , _transformController(new ChartTransform(this))
{
    m_unplacedFields->hide();
    // The form and the option fields start at the present moment.
    m_state.setAllDateTimes(m_clock.now());
    setCoordinateTexts();
    setToleranceTexts();

    if (m_auth.token())
        m_api.setToken(m_auth.token());
    connect(&m_auth, &AuthProvider::changed, this, &InputScreen::_onAuthChanged);
    connect(&m_chart, &ChartProvider::changed, this, &InputScreen::refresh);
    // The chart and the panels paint with the theme's colours, which change without a new chart.
    connect(&themeNotifier(), &ThemeNotifier::changed, this, &InputScreen::refresh);

    m_viewer = new ChartViewer(_transformController, this);
    m_rail = new WorkspaceRail(this);
    m_pages = new QStackedWidget(this);
    m_pages->setAutoFillBackground(false);
    m_titleBar = new WorkspaceTitleBar(this);
    m_expandTab = new ExpandTab(this);
    m_homeButton = new HomeButton(this);
    m_voiceControls = buildVoiceTopControls(m_voiceLookup(), this);
    m_titleBar->setTrailing(buildVoiceTopControls(m_voiceLookup(), m_titleBar));
    connect(&m_voiceLookup(), &VoiceInputProvider::changed, this, &InputScreen::onVoiceChanged);
    setMinimumSize(WorkspaceLayout::minimumWindow.toSize());
    connect(m_titleBar, &WorkspaceTitleBar::homeTapped, this, &InputScreen::_openHomePage);
    connect(m_homeButton, &QAbstractButton::clicked, this, &InputScreen::_openHomePage);
    connect(m_expandTab, &QAbstractButton::clicked, this, [this] {
        m_state._collapsed = false;
        refresh();
    });
    connect(m_rail, &WorkspaceRail::panelSelected, this, &InputScreen::_goPanel);
    connect(m_rail, &WorkspaceRail::modeToggleTapped, this, &InputScreen::_modeToggleTapped);
    connect(m_rail, &WorkspaceRail::collapseTapped, this, &InputScreen::_collapseTapped);
    connect(m_rail, &WorkspaceRail::accountTapped, this, &InputScreen::_accountTapped);
    createTimePopup();

    setUpVersionCheck();
    buildPages();
    // The notes panel is made with the pages and lives as long as the screen.
    m_notesGuard = new UnsavedNotesGuard(_notesController, this, [this] { return m_notesPanel->saveToArchive(); });
    refresh();

    QTimer::singleShot(0, this, [this] { Async::runDetached(startUp()); });
}

InputScreen::~InputScreen()
{
    // The program ends before a held-back change was carried out: it is not calculated any
    // more, but it is kept.
    if (m_settingChangeHeld)
        storeSettings();
}

const QStringList &InputScreen::panelKeys()
{
    static const QStringList keys{
        QStringLiteral("birth"),    QStringLiteral("sizhu"),        QStringLiteral("huayao"),
        QStringLiteral("xiangwei"), QStringLiteral("piduan"),       QStringLiteral("archives"),
        QStringLiteral("anli"),     QStringLiteral("summary"),      QStringLiteral("admin_review"),
        QStringLiteral("settings"), QStringLiteral("about"),
    };
    return keys;
}

QCoro::Task<void> InputScreen::startUp()
{
    QPointer<InputScreen> self(this);
    Async::runDetached(m_chart.loadCities3Level());

    VoiceInputProvider &voice = m_voiceLookup();
    voice.onResult = [self](const QString &text) {
        if (self)
            self->_appendVoiceText(text);
    };
    voice.onStop = [self] {
        if (self)
            self->_onVoiceStop();
    };
    _startSilentUpdate();

    // The first chart already uses the saved options.
    co_await _loadSettings();
    if (!self)
        co_return;
    refresh();
    co_await _autoCalculate();
}

void InputScreen::_onAuthChanged()
{
    // The root clears the client's token at a sign-out; here a new session's token is taken
    // over. The rail's account buttons follow every change.
    const std::optional<QString> &token = m_auth.token();
    if (token && token != m_api.token())
        m_api.setToken(token);
    refreshRail();
    placeParts();
}

void InputScreen::_appendVoiceText(const QString &recognised)
{
    const QString corrected = correctVoiceText(recognised.trimmed());
    if (corrected.isEmpty())
        return;
    // The caret follows the dictation only where the user is not at work elsewhere in the
    // notes; a caret the words would pass would put the user's next keys before them. The
    // user is still at work there while another window is in front: the editor keeps its
    // window's focus, though it has no keyboard focus until the window is active again.
    const QTextEdit *editor = m_notesPanel->editor();
    const bool userIsInTheNotes = editor->window()->focusWidget() == editor;
    const bool caretFollows = !userIsInTheNotes || editor->textCursor().position() == m_dictation->tail();
    m_dictation->write(InputScreenState::_segmentParagraphs(corrected));
    if (caretFollows)
        m_notesPanel->moveCaretTo(m_dictation->tail());
}

void InputScreen::_onVoiceStop()
{
    m_dictation->end();
}

void InputScreen::replaceNotes(const QString &notes)
{
    // What was dictated belongs to the notes it was written into: the dictation ends before
    // they go, so its words stay with them and come back with them at the next undo.
    m_voiceLookup().stop();
    m_dictation->end();
    QTextCursor cursor(_notesController);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(notes);
    cursor.endEditBlock();
    m_notesGuard->markStored();
}

void InputScreen::onVoiceChanged()
{
    // A connection that drops, an error of the speech service or a failing microphone end a
    // dictation without onStop: the next dictation starts below the notes all the same.
    if (m_voiceLookup().state() == VoiceState::idle)
        m_dictation->end();
    // The pause and stop pair comes and goes beside the microphone.
    placeVoiceControls();
}

void InputScreen::refresh()
{
    // The rail's buttons first: the collapsed strip is sized by them.
    refreshRail();
    placeParts();
    refreshChartArea();
    refreshPages();
    refreshForm();
    update();
}

void InputScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeParts();
}

void InputScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ThemeData &theme = AppTheme::currentTheme();
    painter.fillRect(rect(), theme.pageBackground);
    if (m_layout.contentPanel)
        painter.fillRect(*m_layout.contentPanel, theme.surface);
}

void InputScreen::placeParts()
{
    m_layout = WorkspaceLayout::compute(size(), m_state._collapsed);

    m_viewer->setGeometry(m_layout.chartSquare.toRect());

    QRectF rail = m_layout.rail;
    if (m_layout.landscape && m_state._collapsed)
        rail.setHeight(std::min(rail.height(), double(m_rail->preferredHeight())));
    m_rail->setGeometry(rail.toRect());
    m_rail->setVisible(!rail.isEmpty());

    m_pages->setVisible(bool(m_layout.contentPanel));
    if (m_layout.contentPanel)
        m_pages->setGeometry(m_layout.contentPanel->toRect());

    m_titleBar->setVisible(bool(m_layout.titleBar));
    if (m_layout.titleBar)
        m_titleBar->setGeometry(m_layout.titleBar->toRect());
    m_expandTab->setVisible(bool(m_layout.expandTab));
    if (m_layout.expandTab)
        m_expandTab->setGeometry(m_layout.expandTab->toRect());
    m_homeButton->setVisible(bool(m_layout.homeButton));
    if (m_layout.homeButton)
        m_homeButton->setGeometry(m_layout.homeButton->toRect());

    m_voiceControls->setVisible(bool(m_layout.voiceControls));
    placeVoiceControls();

    m_rail->raise();
    m_homeButton->raise();
    m_voiceControls->raise();
    // Every change of the window or of the chart area re-places the time button.
    m_timePopup->refresh();
    m_timePopup->_scheduleIconUpdate();
}

void InputScreen::placeVoiceControls()
{
    if (!m_layout.voiceControls)
        return;
    // Only as wide as the buttons on show, at the right end of its place: an empty part of it
    // would take the clicks meant for what lies beneath.
    const QRectF place = *m_layout.voiceControls;
    const double width = std::min(place.width(), double(m_voiceControls->sizeHint().width()));
    m_voiceControls->setGeometry(
        QRectF(place.right() - width, place.top(), width, place.height()).toRect());
}

void InputScreen::refreshRail()
{
    WorkspaceRail::Model model;
    model.hasChart = m_chart.lastChart() || m_chart.mergedChart();
    model.isLiunian = m_state._isLiunian;
    model.selectedPanel = m_state._selectedPanel;
    model.collapsed = m_state._collapsed;
    const bool signedIn = bool(m_auth.token());
    model.signedIn = signedIn;
    model.showReview = signedIn && m_auth.isAdmin();
    model.accountLabel = !signedIn                                  ? QStringLiteral("登录")
                         : (m_auth.isAdmin() || m_auth.isSuperAdmin()) ? QStringLiteral("管理")
                                                                     : QStringLiteral("个人");
    m_rail->setModel(model);
}

void InputScreen::_goPanel(const QString &key)
{
    m_state._selectedPanel = key;
    m_state._collapsed = false;
    refresh();
}

void InputScreen::_modeToggleTapped()
{
    if (m_state.isLingfan())
        return;
    m_state._isLiunian = !m_state._isLiunian;
    m_chart.setMode(m_state._isLiunian);
    refresh();
}

void InputScreen::_collapseTapped()
{
    m_state._collapsed = !m_state._collapsed;
    refresh();
}

void InputScreen::_accountTapped()
{
    if (!m_auth.token()) {
        // The rail and the client's token follow the provider once the form has signed in.
        Async::runDetached(openLoginDialog(this, m_auth));
        return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushNamed(QStringLiteral("/profile"));
}

void InputScreen::_openHomePage()
{
    Platform::plugin<UrlLauncher>().launch(QUrl(m_api.baseUrl() + QLatin1Char('/')));
}
