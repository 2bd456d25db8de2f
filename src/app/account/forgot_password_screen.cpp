/*
 * Builds a password reset page in two stages and runs its requests as detached coroutines. The
 * main button first asks for a code; once that succeeds, a second stage appears with the code and
 * new password fields, and the same button then sends the reset. Both requests pass through
 * busyCall(), which blocks the buttons meanwhile and reports failures. The handlers change a few
 * state fields and call refresh(), which derives the widgets' look from them. A successful send
 * also starts a one-second tick chain that holds back the resend button.
 */
#include "account/forgot_password_screen.h"

#include "account/account_widgets.h"
#include "account/email_pattern.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Only ASCII letters and digits satisfy the two searches, though other characters may be present:
// "abc123" passes, "abcdef" lacks a digit and "ab12" is too short. The expressions are static, so
// they are built once.
bool strongEnough(const QString &password)
{
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    return password.size() >= 6 && password.contains(letter) && password.contains(digit);
}

} // namespace

// Both stages are built here, and the closing refresh() hides the second one. That call touches
// nearly every member widget, so each must have been created before it. The clock is held by
// reference and has to outlive the screen.
ForgotPasswordScreen::ForgotPasswordScreen(QString serviceBaseUrl, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_api(new ApiService(std::move(serviceBaseUrl), this))
{
    setObjectName(QStringLiteral("ForgotPasswordScreen"));
    const ThemeData &theme = AppTheme::currentTheme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("ForgotPasswordBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("BackButton"));
    back->setText(QStringLiteral("←"));
    back->setAccessibleName(QStringLiteral("返回"));
    back->setToolTip(QStringLiteral("返回"));
    back->setAutoRaise(true);
    back->setFocusPolicy(Qt::StrongFocus);
    back->setStyleSheet(QStringLiteral("font-size: 20px;"));
    connect(back, &QToolButton::clicked, this, &ForgotPasswordScreen::_close);
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("找回密码"), bar);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    barRow->addWidget(title, 1);
    outer->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(title->text());
    // The content follows the viewport's width, so the intro wraps and the fields stretch; it
    // scrolls only when it is too tall.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // The scroll area takes ownership of the list, which was created without a parent.
    scroll->setWidget(list);

    auto *intro = new QLabel(QStringLiteral("通过注册邮箱收取验证码，重设登录密码。"), list);
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(cssColour(theme.hint)));
    column->addWidget(intro);

    _emailController = makeAccountField(QStringLiteral("ForgotEmail"), QStringLiteral("注册邮箱"), false, list);
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_emailController);

    m_secondStage = new QWidget(list);
    auto *stage = new QVBoxLayout(m_secondStage);
    stage->setContentsMargins(0, 0, 0, 0);
    stage->setSpacing(14);
    auto *codeRow = new QHBoxLayout;
    _codeController = makeAccountField(QStringLiteral("ForgotCode"), QStringLiteral("邮箱验证码"), false, m_secondStage);
    // _reset() asks for at least 4 characters, so codes of 4 to 6 characters can be submitted.
    _codeController->setMaxLength(6);
    _codeController->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(_codeController, 1);
    m_resend = new QPushButton(m_secondStage);
    m_resend->setObjectName(QStringLiteral("ResendButton"));
    m_resend->setFixedWidth(110);
    m_resend->setMinimumHeight(40);
    m_resend->setAutoDefault(false);
    m_resend->setStyleSheet(QStringLiteral("font-size: 12px;"));
    connect(m_resend, &QPushButton::clicked, this, [this] { Async::runDetached(_sendCode()); });
    codeRow->addWidget(m_resend);
    stage->addLayout(codeRow);

    _passwordController = makeAccountField(QStringLiteral("ForgotNewPassword"),
                                           QStringLiteral("新密码（≥6 位，含字母和数字）"), true, m_secondStage);
    m_eye = new QToolButton(_passwordController);
    m_eye->setObjectName(QStringLiteral("PasswordEye"));
    m_eye->setCursor(Qt::PointingHandCursor);
    m_eye->setAutoRaise(true);
    m_eye->setFocusPolicy(Qt::StrongFocus);
    connect(m_eye, &QToolButton::clicked, this, [this] {
        _passwordHidden = !_passwordHidden;
        refresh();
    });
    // The layout sits on the line edit itself and keeps the eye at its right edge. The text margin
    // of 32 below stops typed text from running underneath the button.
    auto *eyeRow = new QHBoxLayout(_passwordController);
    eyeRow->setContentsMargins(0, 0, 4, 0);
    eyeRow->addStretch(1);
    eyeRow->addWidget(m_eye);
    _passwordController->setTextMargins(0, 0, 32, 0);
    stage->addWidget(_passwordController);
    column->addWidget(m_secondStage);

    m_mainButton = makeMainButton(QStringLiteral("ForgotMainButton"), 48, 10, list);
    connect(m_mainButton, &QPushButton::clicked, this, &ForgotPasswordScreen::_mainPressed);
    column->addWidget(m_mainButton);
    column->addStretch(1);

    refresh();
}

ForgotPasswordScreen::~ForgotPasswordScreen()
{
    // The count-down stops first, then the screen's own client goes.
    ++m_countdownGeneration;
    m_api->dispose();
}

// Safe to repeat, as it only copies state into widgets. Call it after changing _codeSent, _busy,
// _countdown or _passwordHidden, or the screen keeps showing the old state.
void ForgotPasswordScreen::refresh()
{
    // The address can't be edited once a code is out; _reset() reads it from this field again.
    _emailController->setEnabled(!_codeSent);
    m_secondStage->setVisible(_codeSent);
    // At 42 the button reads "42s 后重发" and is disabled; at 0 it offers a resend, unless a call is
    // running.
    m_resend->setText(_countdown < 1 ? QStringLiteral("重新发送")
                                     : QString::number(_countdown) + QStringLiteral("s 后重发"));
    m_resend->setEnabled(!_busy && _countdown == 0);
    _passwordController->setEchoMode(_passwordHidden ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setText(_passwordHidden ? QStringLiteral("◡") : QStringLiteral("◉"));
    // The name and tooltip tell what a press will do, while the glyph follows the present state.
    m_eye->setAccessibleName(_passwordHidden ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    m_eye->setToolTip(m_eye->accessibleName());
    m_mainButton->setLabel(_codeSent ? QStringLiteral("确认重置密码") : QStringLiteral("获取验证码"));
    m_mainButton->setBusy(_busy);
}

void ForgotPasswordScreen::_mainPressed()
{
    // Keeps a second press from starting another request while one is running; the resend button
    // is disabled for the same time by refresh().
    if (_busy)
        return;
    Async::runDetached(_codeSent ? _reset() : _sendCode());
}

// Serves the first request and the resend alike. A failure leaves _codeSent and _countdown
// untouched, so the user can try again at once.
QCoro::Task<void> ForgotPasswordScreen::_sendCode()
{
    // _reset() normalises the address in the same way, so the same typed text gives the same
    // address in both requests.
    const QString address = _emailController->text().trimmed().toLower();
    if (!isValidEmail(address)) {
        _snack(QStringLiteral("请输入有效的邮箱地址"));
        co_return;
    }
    QPointer<ForgotPasswordScreen> self(this);
    QCoro::Task<Json> call = m_api->forgotPasswordSendCode(address);
    const QString failurePrefix = QStringLiteral("发送失败：");
    const std::optional<Json> reply = co_await busyCall(std::move(call), failurePrefix);
    if (!self || !reply)
        co_return;
    // Both fields are set before _startCountdown(), whose refresh() reveals the second stage and
    // draws the full count.
    _codeSent = true;
    _countdown = resendSeconds;
    _startCountdown();
    _snack(QStringLiteral("验证码已发送，请查收邮箱"));
}

QCoro::Task<void> ForgotPasswordScreen::_reset()
{
    const QString address = _emailController->text().trimmed().toLower();
    const QString code = _codeController->text().trimmed();
    // Trimmed as every sign-in trims it, or a password set with a blank at its end could never
    // be used to sign in.
    const QString password = _passwordController->text().trimmed();
    if (!isValidEmail(address) || code.size() < 4) {
        _snack(QStringLiteral("请填写邮箱与验证码"));
        co_return;
    }
    if (!strongEnough(password)) {
        _snack(QStringLiteral("密码至少 6 位，且需同时包含字母和数字"));
        co_return;
    }
    QPointer<ForgotPasswordScreen> self(this);
    QCoro::Task<Json> call = m_api->forgotPasswordReset(address, code, password);
    const QString failurePrefix = QStringLiteral("重置失败：");
    const std::optional<Json> reply = co_await busyCall(std::move(call), failurePrefix);
    if (!self || !reply)
        co_return;
    // The order matters: at() is reached only for an object that has the key. A reply without a
    // usable message gets the fixed text instead.
    const bool hasMessage = reply->is_object() && reply->contains("message") && !reply->at("message").is_null();
    const QString text = hasMessage ? JsonText::textOf(reply->at("message")) : QStringLiteral("密码已重置，请用新密码登录");
    // Shown on the window, so it stays in view on the sign-in screen below.
    SnackBar::show(this, text);
    _close();
}

// Callers must still check their own guard before touching the screen, and treat an empty result
// as already reported.
QCoro::Task<std::optional<Json>> ForgotPasswordScreen::busyCall(QCoro::Task<Json> call, QString failurePrefix)
{
    QPointer<ForgotPasswordScreen> self(this);
    _busy = true;
    refresh();
    // The exception is kept rather than reported in the handler, so that success and failure pass
    // the same guard check and the same clearing of _busy.
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await std::move(call);
    } catch (...) {
        // The screen's own client is destroyed with the screen: the screen is going, whatever
        // the guard still says, so nothing of it may be touched.
        Async::rethrowIfCancelled();
        failure = std::current_exception();
    }
    if (!self)
        co_return std::nullopt;
    // Cleared before the failure is shown, so the buttons work again by the time the user reads
    // the message.
    _busy = false;
    refresh();
    if (failure) {
        _snack(failurePrefix + failureText(failure));
        co_return std::nullopt;
    }
    co_return reply;
}

// Expects _countdown to be set already. Raising the generation turns any tick still pending from
// an earlier count into a no-op, so two chains can't both count down.
void ForgotPasswordScreen::_startCountdown()
{
    const int generation = ++m_countdownGeneration;
    m_clock.singleShot(std::chrono::seconds(1), this, [this, generation] { _tick(generation); });
    refresh();
}

void ForgotPasswordScreen::_tick(int generation)
{
    if (generation != m_countdownGeneration)
        return;
    // Each tick schedules the next, until the last one ends the chain. From 60, 59 ticks bring the
    // count to 1 and the sixtieth sets it to 0, which enables the resend button.
    if (_countdown > 1) {
        --_countdown;
        m_clock.singleShot(std::chrono::seconds(1), this, [this, generation] { _tick(generation); });
    } else {
        _countdown = 0;
    }
    refresh();
}

void ForgotPasswordScreen::_snack(const QString &text)
{
    SnackBar::show(this, text);
}

void ForgotPasswordScreen::_close()
{
    Navigator *navigator = Navigator::of(this);
    // Pops only while this screen is on top; a reset that finishes under another page must not
    // remove that page.
    if (navigator && navigator->topPage() == this)
        navigator->pop();
}
