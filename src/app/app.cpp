#include "app.h"

#include "build_config.h"
#include "account/auth_provider.h"
#include "account/login_screen.h"
#include "account/nickname_screen.h"
#include "account/profile_screen.h"
#include "chart/chart_provider.h"
#include "voice/voice_input_provider.h"
#include "workspace/input_screen.h"
#include "backend/api_service.h"
#include "backend/auth_service.h"
#include "session_expired_guard.h"
#include "theme/app_theme.h"
#include "theme/check_box_frame_style.h"
#include "theme/theme_transition.h"
#include "ui/enter_presses_button.h"
#include "ui/error_view.h"
#include "ui/navigator.h"
#include "ui/qt_translation.h"
#include "ui/scroll_area_accessible.h"
#include "loading_screen.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

QPointer<Navigator> VudezidApp::s_navigatorKey;

VudezidApp::VudezidApp(ApiService &api, AuthService &auth, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_auth(auth)
    , m_clock(clock)
{
    setWindowTitle(QString::fromUtf8(BuildConfig::displayName));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ScrollAreaAccessible::install();
    QtTranslation::install();
    CheckBoxFrameStyle::install();
    // The fade keeps the old look; the palette is in force before any screen restyles on it.
    connect(&themeNotifier(), &ThemeNotifier::aboutToChange, this, [this] { ThemeTransition::start(this); });
    connect(&themeNotifier(), &ThemeNotifier::changed, this, &VudezidApp::applyTheme);

    m_navigator = new Navigator;
    s_navigatorKey = m_navigator;
    m_navigator->setRoutes({
        {QStringLiteral("/login"),
         [this] { return new LoginScreen(authProvider(), m_api.baseUrl(), m_clock); }},
        {QStringLiteral("/nickname"), [this] { return new NicknameScreen(authProvider()); }},
        {QStringLiteral("/home"), [this] { return buildWorkspace(); }},
        {QStringLiteral("/profile"), [this] { return new ProfileScreen(m_api, authProvider()); }},
    });
    m_navigator->setHome(buildHome());

    m_guard = new SessionExpiredGuard(m_navigator, authProvider());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_guard);

    EnterPressesButton::installOnApplication(this);
    applyTheme();
}

VudezidApp::VudezidApp(std::unique_ptr<ApiService> api, std::unique_ptr<AuthService> auth, Clock &clock,
                       QWidget *parent)
    : VudezidApp(*api, *auth, clock, parent)
{
    m_ownedApi = std::move(api);
    m_ownedAuth = std::move(auth);
}

VudezidApp::~VudezidApp()
{
    if (m_voiceInputProvider)
        m_voiceInputProvider->dispose();
    // The screens go first and the state holders last. Between them go the owned services, whose
    // calls still waiting end cancelled while the holders those calls would update are there.
    delete m_guard;
}

Navigator *VudezidApp::navigatorKey()
{
    return s_navigatorKey;
}

ChartProvider &VudezidApp::chartProvider()
{
    if (!m_chartProvider)
        m_chartProvider = std::make_unique<ChartProvider>(m_api);
    return *m_chartProvider;
}

AuthProvider &VudezidApp::authProvider()
{
    if (!m_authProvider) {
        m_authProvider = std::make_unique<AuthProvider>(m_auth);
        // An ended session must not keep its credential in the backend client.
        connect(m_authProvider.get(), &AuthProvider::changed, this, [this] {
            if (!m_authProvider->token())
                m_api.setToken(std::nullopt);
        });
    }
    return *m_authProvider;
}

VoiceInputProvider &VudezidApp::voiceInputProvider()
{
    if (!m_voiceInputProvider)
        m_voiceInputProvider = std::make_unique<VoiceInputProvider>();
    return *m_voiceInputProvider;
}

QWidget *VudezidApp::_buildHome()
{
    if (_showLoading) {
        return new LoadingScreen([this]() -> ChartProvider & { return chartProvider(); },
                                 [this] {
                                     _showLoading = false;
                                     m_navigator->setHome(buildHome());
                                 },
                                 m_clock);
    }
    return buildWorkspace();
}

QWidget *VudezidApp::buildHome()
{
    // The home page is built outside the named routes, once from a timer at the hand-over; a
    // failure there shows the error view instead of ending the program.
    return buildOrErrorView([this] { return _buildHome(); });
}

QWidget *VudezidApp::buildWorkspace()
{
    return new InputScreen(m_api, chartProvider(), authProvider(),
                           [this]() -> VoiceInputProvider & { return voiceInputProvider(); },
                           m_clock);
}

void VudezidApp::applyTheme()
{
    const ThemeData &theme = AppTheme::currentTheme();
    qApp->setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}
