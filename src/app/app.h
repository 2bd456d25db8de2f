#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class ApiService;
class AuthProvider;
class AuthService;
class ChartProvider;
class Clock;
class Navigator;
class SessionExpiredGuard;
class VoiceInputProvider;

// The application root: owns the three state holders, builds the shell from the theme key and
// serves the named routes inside the session-expired guard.
class VudezidApp : public QWidget
{
    Q_OBJECT

public:
    // `clock` times the loading screen; tests pass one they move on by hand.
    VudezidApp(ApiService &api, AuthService &auth, Clock &clock, QWidget *parent = nullptr);
    // Owns the two services, which go after the screens and before the holders: a call still
    // waiting at the end is cancelled while the session state it would update is still there.
    VudezidApp(std::unique_ptr<ApiService> api, std::unique_ptr<AuthService> auth, Clock &clock,
               QWidget *parent = nullptr);
    ~VudezidApp() override;

    // The application navigator, or null before the shell is built.
    static Navigator *navigatorKey();

    ApiService &api() const { return m_api; }

    // Each holder is created on its first use and lives as long as the root.
    ChartProvider &chartProvider();
    AuthProvider &authProvider();
    VoiceInputProvider &voiceInputProvider();

private:
    QWidget *_buildHome();
    QWidget *buildHome();
    QWidget *buildWorkspace();
    void applyTheme();

    ApiService &m_api;
    AuthService &m_auth;
    Clock &m_clock;
    std::unique_ptr<ChartProvider> m_chartProvider;
    std::unique_ptr<AuthProvider> m_authProvider;
    std::unique_ptr<VoiceInputProvider> m_voiceInputProvider;
    // After the holders, so that they are destroyed first.
    std::unique_ptr<ApiService> m_ownedApi;
    std::unique_ptr<AuthService> m_ownedAuth;
    Navigator *m_navigator = nullptr;
    SessionExpiredGuard *m_guard = nullptr;
    bool _showLoading = true;

    static QPointer<Navigator> s_navigatorKey;
};
