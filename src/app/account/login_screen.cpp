/*
 * Builds the e-mail sign-in form and keeps it in step with two flags, _passwordMode and _codeSent,
 * and with the loading, error and token state of the shared AuthProvider. The chips, the agreement
 * row and AuthProvider::changed all lead to refresh(), which sets what is visible and enabled. The
 * main button and Return go to _mainPressed(), which starts _sendCode() or _login() as a detached
 * coroutine. Neither coroutine navigates: _checkSignedIn() notices the token and schedules the
 * move to the next screen once. Registration runs in LoginDialog on the same AuthProvider, so its
 * token is picked up the same way.
 */
#include "account/login_screen.h"

#include "account/account_widgets.h"
#include "account/auth_provider.h"
#include "account/forgot_password_screen.h"
#include "account/legal_texts.h"
#include "account/login_dialog.h"
#include "account/sign_in_steps.h"
#include "build_config.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Includes the side margins set in resizeEvent(), which lie inside the column: at the full 400 the
// fields get 344 with margins of 28 and 304 with margins of 48.
constexpr int maxColumnWidth = 400;

QPushButton *textButton(const QString &objectName, const QString &label, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The transparent border takes up its 2 px without showing a frame. The focus rule comes last
    // because, at equal specificity, the later rule wins in a Qt style sheet.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 2px solid transparent;"
                                         " border-radius: 8px; padding: 2px; }")
                              .arg(cssColour(colour))
                          + AppTheme::focusRule(QStringLiteral("QPushButton"), AppTheme::currentTheme()));
    return button;
}

// One of the three underlined document links under the main button.
QLabel *_legalLink(QWidget *parent, const QString &label, const QString &key)
{
    auto *link = new QLabel(parent);
    // Drops the leading slash of the key: "/agreement" gives the object name "LegalLinkagreement".
    link->setObjectName(QStringLiteral("LegalLink") + key.mid(1));
    link->setTextFormat(Qt::RichText);
    // The key serves as the href, so linkActivated hands it back as `target`. Key and label enter
    // the markup unescaped and must therefore contain no HTML characters.
    link->setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">%3</a>")
                      .arg(key, AppTheme::currentTheme().hint.name(), label));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFocusPolicy(Qt::StrongFocus);
    link->setAccessibleName(label);
    QFont font = link->font();
    font.setPixelSize(11);
    link->setFont(font);
    QObject::connect(link, &QLabel::linkActivated, link, [link](const QString &target) { openLegalLink(link, target); });
    return link;
}

// Opens the dialog in registration mode. Its answer is dropped, because the outcome reaches the
// screen through the provider, and `screen` is not touched after the await.
QCoro::Task<void> openRegistration(QWidget *screen, AuthProvider &auth)
{
    co_await LoginDialog::show(screen, auth, true);
}

} // namespace

// The widget pointers have no value until this body sets them, and refresh() uses them unchecked.
// The provider's signal is therefore connected, and refresh() first called, after the last widget
// has been created.
LoginScreen::LoginScreen(AuthProvider &auth, QString serviceBaseUrl, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_serviceBaseUrl(std::move(serviceBaseUrl))
    , m_clock(clock)
{
    setObjectName(QStringLiteral("LoginScreen"));
    const ThemeData &theme = AppTheme::currentTheme();

    QWidget *canvas = makeScrollingCanvas(this, QStringLiteral("邮箱登录"));
    auto *centring = new QHBoxLayout(canvas);
    centring->setContentsMargins(0, 24, 0, 24);
    m_column = new QWidget(canvas);
    m_column->setMaximumWidth(maxColumnWidth);
    centring->addStretch(1);
    // A stretch of 100 against 1 on each side gives the column nearly all the width until it
    // reaches its maximum; beyond that the sides share the rest. A canvas 1000 wide leaves 300 on
    // each side of the 400 column.
    centring->addWidget(m_column, 100);
    centring->addStretch(1);

    auto *column = new QVBoxLayout(m_column);
    column->setSpacing(14);
    column->addStretch(1);

    auto *icon = new QLabel(QStringLiteral("✦"), m_column);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(QStringLiteral("color: %1; font-size: 56px;").arg(cssColour(theme.secondary)));
    column->addWidget(icon);
    auto *title = new QLabel(QString::fromUtf8(BuildConfig::displayName), m_column);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: bold;"));
    column->addWidget(title);
    auto *subtitle = new QLabel(QStringLiteral("邮箱登录"), m_column);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(cssColour(theme.hint)));
    column->addWidget(subtitle);

    _emailController = makeAccountField(QStringLiteral("LoginEmail"), QStringLiteral("请输入邮箱"), false, m_column);
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_emailController);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    m_codeChip = new ModeChip(QStringLiteral("CodeModeChip"), QStringLiteral("验证码登录"), false, m_column);
    m_passwordChip = new ModeChip(QStringLiteral("PasswordModeChip"), QStringLiteral("密码登录"), false, m_column);
    // Clearing _codeSent restarts code mode at its first step, with no code field and a button
    // that requests a code. The provider's error is cleared too, or the error line would keep a
    // message from the mode just left.
    connect(m_codeChip, &QPushButton::clicked, this, [this] {
        _passwordMode = false;
        _codeSent = false;
        m_auth.clearError();
        refresh();
    });
    connect(m_passwordChip, &QPushButton::clicked, this, [this] {
        _passwordMode = true;
        m_auth.clearError();
        refresh();
    });
    chips->addWidget(m_codeChip);
    chips->addWidget(m_passwordChip);
    chips->addStretch(1);
    column->addLayout(chips);

    m_registerLine = new QWidget(m_column);
    auto *registerRow = new QHBoxLayout(m_registerLine);
    registerRow->setContentsMargins(0, 0, 0, 0);
    registerRow->addStretch(1);
    auto *noAccount = new QLabel(QStringLiteral("还没有账号？"), m_registerLine);
    registerRow->addWidget(noAccount);
    auto *registerButton = textButton(QStringLiteral("RegisterButton"), QStringLiteral("立即注册"), theme.primary, m_registerLine);
    connect(registerButton, &QPushButton::clicked, this, &LoginScreen::_openRegistration);
    registerRow->addWidget(registerButton);
    registerRow->addStretch(1);
    column->addWidget(m_registerLine);

    m_forgot = textButton(QStringLiteral("ForgotPasswordButton"), QStringLiteral("忘记密码？"), theme.primary, m_column);
    connect(m_forgot, &QPushButton::clicked, this, &LoginScreen::_openForgotPassword);
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    _codeController = makeAccountField(QStringLiteral("LoginCode"), QStringLiteral("请输入验证码"), false, m_column);
    // Cuts typed and pasted text at six characters; the digits hint below only advises the input
    // method and does not itself reject letters.
    _codeController->setMaxLength(6);
    _codeController->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(_codeController);

    _passwordController = makeAccountField(QStringLiteral("LoginPassword"), QStringLiteral("请输入密码"), true, m_column);
    column->addWidget(_passwordController);

    m_errorLine = makeErrorLine(QStringLiteral("LoginError"), 13, m_column);
    m_errorLine->setAlignment(Qt::AlignCenter);
    column->addWidget(m_errorLine);

    m_agreement = new AgreementRow(12, theme.onSurface, m_column);
    connect(m_agreement, &AgreementRow::acceptedChanged, this, [this](bool accepted) {
        _termsAccepted = accepted;
        refresh();
    });
    column->addWidget(m_agreement);

    m_mainButton = makeMainButton(QStringLiteral("LoginMainButton"), 52, 10, m_column);
    connect(m_mainButton, &QPushButton::clicked, this, &LoginScreen::_mainPressed);
    // Return takes the same route as a click, but it also arrives while the button is disabled, so
    // _mainPressed() tests for that first.
    connect(_emailController, &QLineEdit::returnPressed, this, &LoginScreen::_mainPressed);
    connect(_codeController, &QLineEdit::returnPressed, this, &LoginScreen::_mainPressed);
    connect(_passwordController, &QLineEdit::returnPressed, this, &LoginScreen::_mainPressed);
    column->addWidget(m_mainButton);

    auto *links = new QHBoxLayout;
    links->addStretch(1);
    const QString dot = QStringLiteral(" · ");
    // The first link stands outside the loop so that each later one can bring its own dot: three
    // links, two dots, none at either end.
    links->addWidget(_legalLink(m_column, QStringLiteral("用户协议"), QStringLiteral("/agreement")));
    for (const auto &[label, key] : {std::pair{QStringLiteral("隐私政策"), QStringLiteral("/privacy")},
                                     std::pair{QStringLiteral("免责声明"), QStringLiteral("/disclaimer")}}) {
        auto *separator = new QLabel(dot, m_column);
        separator->setStyleSheet(QStringLiteral("font-size: 11px; color: %1;").arg(cssColour(theme.hint)));
        links->addWidget(separator);
        links->addWidget(_legalLink(m_column, label, key));
    }
    links->addStretch(1);
    column->addLayout(links);
    column->addStretch(1);

    connect(&m_auth, &AuthProvider::changed, this, [this] {
        refresh();
        _checkSignedIn();
    });
    // Both run once by hand for the state the provider already holds, which may have been
    // signalled before the connection above existed.
    refresh();
    _checkSignedIn();
}

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Narrow windows keep 28 at each side, wider ones 48.
    const int margin = width() < 500 ? 28 : 48;
    // Only the sides change here; the 24 above and below belong to the canvas layout. A width of
    // 499 gives 28 per side, 500 gives 48.
    m_column->layout()->setContentsMargins(margin, 0, margin, 0);
}

void LoginScreen::refresh()
{
    const bool loading = m_auth.isLoading();
    m_codeChip->setSelected(!_passwordMode);
    m_passwordChip->setSelected(_passwordMode);
    m_registerLine->setVisible(_passwordMode && !_codeSent);
    m_forgot->setVisible(_passwordMode);
    _codeController->setVisible(!_passwordMode && _codeSent);
    _passwordController->setVisible(_passwordMode);
    showOptionalText(m_errorLine, m_auth.error());
    // _mainPressed() chooses its coroutine by the same condition. Change both together, or the
    // label will name one action while the button starts the other.
    const bool signingIn = _passwordMode || _codeSent;
    m_mainButton->setLabel(signingIn ? QStringLiteral("登录") : QStringLiteral("获取验证码"));
    m_mainButton->setBusy(loading);
    m_mainButton->setEnabled(!loading && _termsAccepted);
}

void LoginScreen::_checkSignedIn()
{
    if (!m_auth.token() || _navigated)
        return;
    _navigated = true;
    // Shown on the window, so that it stays in view on the screen that follows.
    SignInSteps::tellWhenSessionNotKept(window(), m_auth);
    const QString target = m_auth.needNickname() ? QStringLiteral("/nickname") : QStringLiteral("/home");
    // Waits for the event loop because this can run inside the constructor, perhaps before the
    // screen has its place under a Navigator, or in the middle of the provider's signal. The
    // target is already fixed and captured by value, and with `this` as context the timer does
    // nothing once the screen is gone.
    QTimer::singleShot(0, this, [this, target] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->replaceNamed(target);
    });
}

void LoginScreen::_mainPressed()
{
    if (!m_mainButton->isEnabled())
        return;
    if (_passwordMode || _codeSent)
        Async::runDetached(_login());
    else
        Async::runDetached(_sendCode());
}

QCoro::Task<void> LoginScreen::_sendCode()
{
    const SignInSteps::Tell tell = [this](const QString &text) { SnackBar::show(this, text); };
    const QPointer<QWidget> self(this);
    const std::optional<QString> sentTo = co_await SignInSteps::sendCode(self, m_auth, _emailController, tell);
    // The screen may be closed while the request runs, so `self` is tested before any member is
    // touched. Without a result the form stays at its first step.
    if (!self || !sentTo)
        co_return;
    _codeSent = true;
    refresh();
}

QCoro::Task<void> LoginScreen::_login()
{
    const SignInSteps::Tell tell = [this](const QString &text) { SnackBar::show(this, text); };
    const std::optional<QString> typed = SignInSteps::typedAddress(_emailController, tell);
    if (!typed)
        co_return;
    const QString address = *typed;
    AuthProvider &auth = m_auth;
    if (!_passwordMode) {
        // Nothing of the screen is used after this await, so it needs no guard; a new token shows
        // up through the provider's signal.
        co_await SignInSteps::signInWithCode(auth, address, _codeController);
        co_return;
    }
    // Outer spaces do not count towards the minimum: "abc12 " has six characters but is refused as
    // five.
    const QString password = _passwordController->text().trimmed();
    if (password.isEmpty()) {
        SnackBar::show(this, QStringLiteral("请输入密码"));
        co_return;
    }
    if (password.size() < 6) {
        SnackBar::show(this, QStringLiteral("密码至少 6 位"));
        co_return;
    }
    QPointer<LoginScreen> self(this);
    // A returned value is a code to explain to the user; no value means there is nothing to tell.
    const std::optional<QString> result = co_await auth.loginWithPassword(address, password);
    if (!self || !result)
        co_return;
    // Three codes have a sentence of their own. Any other text is shown as it came, so a result X
    // reads "登录失败: X".
    QString message;
    if (*result == QLatin1String("USER_NOT_FOUND"))
        message = QStringLiteral("该邮箱未注册");
    else if (*result == QLatin1String("PASSWORD_NOT_SET"))
        message = QStringLiteral("该账号未设置密码，请使用验证码登录");
    else if (*result == QLatin1String("WRONG_PASSWORD"))
        message = QStringLiteral("密码错误，请重试");
    else
        message = QStringLiteral("登录失败: ") + *result;
    showRedMessage(this, message);
}

void LoginScreen::_openRegistration()
{
    // A registration signs the user in, and the screen then moves on by itself.
    Async::runDetached(openRegistration(this, m_auth));
}

void LoginScreen::_openForgotPassword()
{
    // The new screen is pushed on, not put in this one's place as in _checkSignedIn(), and is not
    // even created when there is no Navigator.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new ForgotPasswordScreen(m_serviceBaseUrl, m_clock));
}
