/*
 * Runs a sign-in form that moves between asking for a code, entering it, entering a password and
 * registering. Three flags select the form, refresh() shows the matching widgets, and the main
 * button starts the coroutine that fits. The requests go to the shared AuthProvider, whose change
 * signal redraws the form and, once a token exists, finishes it. LoginDialog::show() hosts the
 * form in an overlay and suspends until a result is settled. Since the form can vanish during a
 * request, the coroutines keep guarded pointers and local copies for what follows.
 */
#include "account/login_dialog.h"

#include "account/account_widgets.h"
#include "account/auth_provider.h"
#include "account/sign_in_steps.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/outcome.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr std::chrono::milliseconds snackTime{3000};
constexpr int wideContentWidth = 340;
constexpr int sideInset = 24;

// A code asked for on the user's behalf: nobody waits for it, and its failure shows in the
// form's error line through the provider.
QCoro::Task<void> sendCodeUnawaited(AuthProvider &auth, QString address)
{
    // The address is a by-value parameter, so it lives in this coroutine's frame until the call
    // ends. The provider is only referenced and must outlive it.
    co_await auth.sendCode(address);
}

} // namespace

// Yields true only for a completed sign-in; a dismissed form, a closed form and a missing parent
// all give false.
QCoro::Task<bool> LoginDialog::show(QWidget *parent, AuthProvider &auth, bool initialRegisterMode)
{
    if (!parent)
        co_return false;
    // Measured once, on opening. It decides the placement, the ways out and which closing control
    // the constructor builds; resizing the window later changes none of these.
    const bool narrow = parent->window()->width() < wideWindowWidth;
    Outcome outcome;
    auto *form = new LoginDialog(auth, initialRegisterMode, narrow, parent);
    ModalOverlay::Geometry geometry;
    geometry.placement = narrow ? ModalOverlay::Placement::bottom : ModalOverlay::Placement::centred;
    // 340 + 2 × 24 = 388: the form's side margins are added on top, so the fields themselves can
    // be up to 340 wide.
    geometry.maxPanelWidth = wideContentWidth + 2 * sideInset;
    geometry.cornerRadius = 16;
    auto *overlay = new ModalOverlay(parent, form, geometry);
    overlay->setObjectName(QStringLiteral("LoginDialogOverlay"));
    // Typing starts in the address, not on the sheet's close control above it.
    form->_emailController->setFocus(Qt::OtherFocusReason);

    // Connected before the close on the next line. Qt runs slots in connection order, so the real
    // result is settled before the overlay starts to close and its destruction reports a
    // dismissal.
    QObject::connect(form, &LoginDialog::finished, &outcome, &Outcome::settle);
    QObject::connect(form, &LoginDialog::finished, overlay, &QWidget::close);
    // Covers an overlay that goes without finish() having been called, for example along with its
    // parent; otherwise the awaiting caller would never resume.
    QObject::connect(overlay, &QObject::destroyed, &outcome, [&outcome] { outcome.settle(dismissed); });
    // The form belongs to the screen that asked for it and goes with it.
    QObject::connect(parent, &QObject::destroyed, overlay, &QWidget::close);
    if (narrow) {
        QObject::connect(overlay, &ModalOverlay::tappedOutside, form, [form] { form->finish(dismissed); });
        QObject::connect(overlay, &ModalOverlay::escapePressed, form, [form] { form->finish(dismissed); });
    } else {
        // The dialog ignores presses beside it; Esc stays the keyboard's way out.
        QObject::connect(overlay, &ModalOverlay::escapePressed, form, [form] { form->finish(closed); });
    }
    const int result = co_await qCoro(&outcome, &Outcome::settled);
    co_return result == signedIn;
}

// Creates the widgets of all the forms at once and leaves it to refresh() to show the right ones.
// Only the closing control depends on the width: a close box when narrow, a cancel button when
// wide.
LoginDialog::LoginDialog(AuthProvider &auth, bool initialRegisterMode, bool narrow, QWidget *pageBelow,
                         QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
    , m_pageBelow(pageBelow)
    , m_narrow(narrow)
{
    setObjectName(QStringLiteral("LoginDialog"));
    setAccessibleName(QStringLiteral("登录"));
    const ThemeData &theme = AppTheme::currentTheme();
    // Password mode is set as well, so that editing the address, which ends registration, leads to
    // the password form and not to the code form.
    if (initialRegisterMode) {
        _registerMode = true;
        _passwordMode = true;
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(sideInset, 20, sideInset, 20);
    column->setSpacing(12);

    // 1. Header.
    auto *header = new QHBoxLayout;
    auto *stars = new QLabel(QStringLiteral("✦"), this);
    stars->setStyleSheet(QStringLiteral("color: %1; font-size: 20px;").arg(cssColour(theme.secondary)));
    header->addWidget(stars);
    auto *title = new QLabel(QStringLiteral("登录"), this);
    title->setObjectName(QStringLiteral("LoginDialogTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    if (m_narrow) {
        m_close = new QToolButton(this);
        m_close->setObjectName(QStringLiteral("LoginDialogClose"));
        m_close->setText(QStringLiteral("✕"));
        m_close->setAccessibleName(QStringLiteral("关闭"));
        m_close->setToolTip(QStringLiteral("关闭"));
        m_close->setAutoRaise(true);
        m_close->setFocusPolicy(Qt::StrongFocus);
        m_close->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(theme.hint)));
        connect(m_close, &QToolButton::clicked, this, [this] { finish(closed); });
        header->addWidget(m_close);
    }
    column->addLayout(header);

    // 2. E-mail.
    _emailController = makeAccountField(QStringLiteral("LoginEmail"), QStringLiteral("邮箱"), false, this);
    _emailController->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // textEdited fires for the user's typing only, not for text set by the program.
    connect(_emailController, &QLineEdit::textEdited, this, &LoginDialog::_emailEdited);
    column->addWidget(_emailController);

    // 3. Mode chips.
    m_chips = new QWidget(this);
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(8);
    m_codeChip = new ModeChip(QStringLiteral("CodeModeChip"), QStringLiteral("验证码"), true, m_chips);
    m_passwordChip = new ModeChip(QStringLiteral("PasswordModeChip"), QStringLiteral("密码"), true, m_chips);
    connect(m_codeChip, &QPushButton::clicked, this, &LoginDialog::_switchToCode);
    connect(m_passwordChip, &QPushButton::clicked, this, &LoginDialog::_switchToPassword);
    chipRow->addWidget(m_codeChip);
    chipRow->addWidget(m_passwordChip);
    chipRow->addStretch(1);
    column->addWidget(m_chips);

    // 4. Code.
    _codeController = makeAccountField(QStringLiteral("LoginCode"), QStringLiteral("验证码"), false, this);
    _codeController->setMaxLength(6);
    _codeController->setInputMethodHints(Qt::ImhDigitsOnly);
    column->addWidget(_codeController);

    // 5. Registration.
    m_registerBox = new QWidget(this);
    auto *registerColumn = new QVBoxLayout(m_registerBox);
    registerColumn->setContentsMargins(0, 0, 0, 0);
    registerColumn->setSpacing(12);
    auto *notice = new QLabel(QStringLiteral("该邮箱尚未注册，请设置昵称和密码完成注册"), m_registerBox);
    notice->setObjectName(QStringLiteral("RegisterNotice"));
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(cssColour(theme.hint)));
    registerColumn->addWidget(notice);
    _nicknameController = makeAccountField(QStringLiteral("RegisterNickname"), QStringLiteral("昵称（2-20个字符）"),
                                           false, m_registerBox);
    registerColumn->addWidget(_nicknameController);
    // Created on the form, but adding it to the box's layout below makes it a child of the box.
    // That is why refresh() meets it among the box's direct children and has to exempt it.
    _passwordController = makeAccountField(QStringLiteral("LoginPassword"), QStringLiteral("密码"), true, this);
    _confirmController = makeAccountField(QStringLiteral("RegisterConfirm"), QStringLiteral("确认密码"), true,
                                          m_registerBox);
    m_registerErrorLine = makeErrorLine(QStringLiteral("RegisterError"), 13, m_registerBox);
    // The password field serves both forms; it moves between them with its hint.
    registerColumn->addWidget(_passwordController);
    registerColumn->addWidget(_confirmController);
    registerColumn->addWidget(m_registerErrorLine);
    column->addWidget(m_registerBox);

    // 7. Error line.
    m_errorLine = makeErrorLine(QStringLiteral("LoginError"), 13, this);
    column->addWidget(m_errorLine);

    // 8. Main button.
    m_mainButton = makeMainButton(QStringLiteral("LoginMainButton"), 48, 12, this);
    connect(m_mainButton, &QPushButton::clicked, this, &LoginDialog::_mainPressed);
    // Return takes the same route as a click but isn't stopped by a disabled button, so
    // _mainPressed() checks that itself.
    connect(_emailController, &QLineEdit::returnPressed, this, &LoginDialog::_mainPressed);
    connect(_codeController, &QLineEdit::returnPressed, this, &LoginDialog::_mainPressed);
    connect(_passwordController, &QLineEdit::returnPressed, this, &LoginDialog::_mainPressed);
    connect(_confirmController, &QLineEdit::returnPressed, this, &LoginDialog::_mainPressed);
    column->addWidget(m_mainButton);

    // 9. Agreement.
    m_agreement = new AgreementRow(11, theme.hint, this);
    connect(m_agreement, &AgreementRow::acceptedChanged, this, [this](bool accepted) {
        _termsAccepted = accepted;
        refresh();
    });
    column->addWidget(m_agreement);

    // 10. Cancel, wide form only.
    if (!m_narrow) {
        m_cancel = new QPushButton(QStringLiteral("取消"), this);
        m_cancel->setObjectName(QStringLiteral("LoginDialogCancel"));
        m_cancel->setFlat(true);
        m_cancel->setAutoDefault(false);
        m_cancel->setCursor(Qt::PointingHandCursor);
        m_cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 2px solid transparent;"
                                               " border-radius: 8px; padding: 4px; }")
                                    .arg(cssColour(theme.hint))
                                + AppTheme::focusRule(QStringLiteral("QPushButton"), theme));
        connect(m_cancel, &QPushButton::clicked, this, [this] { finish(closed); });
        column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    }

    // The provider's state reaches the form only this way: loading and errors through refresh(), a
    // new token through _checkSignedIn().
    connect(&m_auth, &AuthProvider::changed, this, [this] {
        refresh();
        _checkSignedIn();
    });
    refresh();
    // Handles a provider that already holds a token when the form opens and may send no further
    // change.
    _checkSignedIn();
}

// The order of the tests is the priority: registration wins over password mode, and _codeSent
// counts only when both are off. With _passwordMode and _codeSent both true the result is the
// password form.
LoginDialog::Form LoginDialog::form() const
{
    if (_registerMode)
        return Form::registration;
    if (_passwordMode)
        return Form::password;
    return _codeSent ? Form::codeSent : Form::code;
}

// Only the first result is emitted; later calls are dropped, so one showing can't report two
// outcomes.
void LoginDialog::finish(Result result)
{
    if (m_finished)
        return;
    // Set before the signal, so that a slot which leads back here finds the form already finished.
    m_finished = true;
    Q_EMIT finished(result);
}

// Derives everything visible from the mode flags, the two local errors and the provider. Call it
// after changing any of them.
void LoginDialog::refresh()
{
    const Form current = form();
    const bool registering = current == Form::registration;
    const bool loading = m_auth.isLoading();

    m_chips->setVisible(!registering);
    m_codeChip->setSelected(!_passwordMode);
    m_passwordChip->setSelected(_passwordMode);
    _codeController->setVisible(current == Form::codeSent);

    // The box is needed for the password form too, because the shared password field sits inside
    // it.
    m_registerBox->setVisible(registering || current == Form::password);
    // Outside registration the box carries the sign-in password field alone.
    for (QWidget *part : m_registerBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (part != _passwordController)
            part->setVisible(registering);
    }
    const QString passwordHint = registering ? QStringLiteral("设置密码（至少6位）") : QStringLiteral("密码");
    _passwordController->setPlaceholderText(passwordHint);
    _passwordController->setAccessibleName(passwordHint);
    if (registering)
        showOptionalText(m_registerErrorLine, _registerError);
    else
        m_registerErrorLine->hide();

    // A local error hides the provider's, so it has to be reset before a new request or the
    // provider's answer would stay out of sight.
    const std::optional<QString> errorText = _localError ? _localError : m_auth.error();
    // Registration has its own line above; _register() copies the provider's error there.
    if (registering)
        m_errorLine->hide();
    else
        showOptionalText(m_errorLine, errorText);

    QString label;
    bool enabled = !loading;
    switch (current) {
    case Form::registration:
        label = QStringLiteral("注册并登录");
        break;
    case Form::password:
    // Both forms complete a sign-in and so share the label; they also wait for the terms to be
    // accepted.
    case Form::codeSent:
        label = QStringLiteral("登录");
        enabled = enabled && _termsAccepted;
        break;
    case Form::code:
        label = QStringLiteral("获取验证码");
        enabled = enabled && _termsAccepted;
        break;
    }
    m_mainButton->setLabel(label);
    m_mainButton->setBusy(loading);
    m_mainButton->setEnabled(enabled);

    m_agreement->setVisible(!registering);
    if (m_cancel)
        m_cancel->setVisible(!registering);
}

void LoginDialog::_checkSignedIn()
{
    // The provider may signal several changes while it holds a token; _closed lets only the first
    // schedule the finish.
    if (!m_auth.token() || _closed)
        return;
    _closed = true;
    // Deferred to the event loop because the constructor can get here before show() has connected
    // to finished. Emitted at once, the signal would reach nobody, and m_finished would block any
    // repeat.
    QTimer::singleShot(0, this, [this] { finish(signedIn); });
}

void LoginDialog::_switchToCode()
{
    _switchMode(false);
}

void LoginDialog::_switchToPassword()
{
    _switchMode(true);
}

// Starts the chosen mode afresh, without old errors but with the typed text kept. As _codeSent is
// dropped, coming back to code mode begins with requesting a code again.
void LoginDialog::_switchMode(bool passwordMode)
{
    _passwordMode = passwordMode;
    _codeSent = false;
    _registerMode = false;
    _registerError.reset();
    _localError.reset();
    m_auth.clearError();
    refresh();
}

void LoginDialog::_emailEdited()
{
    // Registration was offered for the address as it stood, so editing it withdraws the offer; the
    // form returns to the one _passwordMode selects.
    if (!_registerMode)
        return;
    _registerMode = false;
    refresh();
}

void LoginDialog::_mainPressed()
{
    if (!m_mainButton->isEnabled())
        return;
    switch (form()) {
    case Form::registration:
        Async::runDetached(_register());
        break;
    case Form::code:
        Async::runDetached(_sendCode());
        break;
    // _login() tells these two apart by _passwordMode.
    case Form::codeSent:
    case Form::password:
        Async::runDetached(_login());
        break;
    }
}

QCoro::Task<void> LoginDialog::_sendCode()
{
    const SignInSteps::Tell tell = [this](const QString &text) { _showSnack(text); };
    const QPointer<QWidget> self(this);
    // An empty result means no code went out, and the form stays as it is.
    const std::optional<QString> sentTo = co_await SignInSteps::sendCode(self, m_auth, _emailController, tell);
    if (!self || !sentTo)
        co_return;
    _codeSent = true;
    refresh();
    // Names the address the step returned, not the field's present text, which may have been
    // edited during the wait.
    _showSnack(QStringLiteral("验证码已发送到 ") + *sentTo);
}

// A successful sign-in isn't closed from here: the provider's change signal leads to
// _checkSignedIn(), possibly before this coroutine resumes.
QCoro::Task<void> LoginDialog::_login()
{
    const SignInSteps::Tell tell = [this](const QString &text) { _showSnack(text); };
    const std::optional<QString> typed = SignInSteps::typedAddress(_emailController, tell);
    if (!typed)
        co_return;
    const QString address = *typed;
    QPointer<LoginDialog> self(this);
    // The window and the provider are taken into locals, because after the wait the form and its
    // members may no longer exist.
    const QPointer<QWidget> shownOn(window());
    AuthProvider &auth = m_auth;
    // Nothing of the form is touched after this wait, so the branch needs no check of self.
    if (!_passwordMode) {
        co_await SignInSteps::signInWithCode(auth, address, _codeController);
        SignInSteps::tellWhenSessionNotKept(shownOn, auth);
        co_return;
    }

    const QString password = _passwordController->text().trimmed();
    // The length is that of the trimmed text: six blanks count as no password, and "abc12" with 5
    // characters is too short.
    if (password.isEmpty() || password.size() < 6) {
        _localError = password.isEmpty() ? QStringLiteral("请输入密码") : QStringLiteral("密码至少 6 位");
        refresh();
        co_return;
    }
    _localError.reset();
    refresh();
    // An empty optional means success; otherwise the string is a result code, handled below.
    const std::optional<QString> result = co_await auth.loginWithPassword(address, password);
    // Comes before the check of self, because success usually closes the form and the user must
    // still learn that the session wasn't stored.
    if (!result)
        SignInSteps::tellWhenSessionNotKept(shownOn, auth);
    if (!self)
        co_return;
    if (!result) {
        // Skipped when the session wasn't kept, as the user has just been told about that instead.
        if (!auth.sessionNotKept())
            _showSnack(QStringLiteral("登录成功"));
    } else if (*result == QLatin1String("USER_NOT_FOUND")) {
        // Turns the same form into registration for this address. The password field is shared, so
        // it is emptied and the new password has to be entered on purpose, twice.
        _registerMode = true;
        _registerError.reset();
        _passwordController->clear();
        _confirmController->clear();
        refresh();
    } else if (*result == QLatin1String("PASSWORD_NOT_SET")) {
        // Moves to the code entry before the request is even made, so the field is ready when the
        // mail arrives. The request runs in a free coroutine that uses nothing of the form and may
        // outlast it.
        _registerMode = false;
        _passwordMode = false;
        _codeSent = true;
        refresh();
        _showSnack(QStringLiteral("该邮箱尚未设置密码，已切换至验证码登录"));
        Async::runDetached(sendCodeUnawaited(auth, address));
    }
    // "WRONG_PASSWORD" shows nothing; "ERROR" shows through the provider's error line.
}

// The checks run in order and only the first failure is shown: nickname "A" with password "123"
// reports the nickname alone.
QCoro::Task<void> LoginDialog::_register()
{
    const SignInSteps::Tell tell = [this](const QString &text) { _showSnack(text); };
    const std::optional<QString> typed = SignInSteps::typedAddress(_emailController, tell);
    if (!typed)
        co_return;
    const QString address = *typed;
    const QString nickname = _nicknameController->text().trimmed();
    const QString password = _passwordController->text().trimmed();
    const QString confirmation = _confirmController->text().trimmed();
    if (nickname.size() < 2)
        _registerError = QStringLiteral("昵称至少 2 个字符");
    else if (password.size() < 6)
        _registerError = QStringLiteral("密码至少 6 位");
    else if (confirmation != password)
        _registerError = QStringLiteral("两次密码输入不一致");
    else
        _registerError.reset();
    // Needed on both paths, to show a new error or to clear an old one before the request.
    refresh();
    if (_registerError)
        co_return;

    QPointer<LoginDialog> self(this);
    const QPointer<QWidget> shownOn(window());
    AuthProvider &auth = m_auth;
    const bool registered = co_await auth.register_(address, password, nickname);
    if (registered)
        SignInSteps::tellWhenSessionNotKept(shownOn, auth);
    // After success there is nothing left to do here, since the provider's change signal finishes
    // the form.
    if (!self || registered)
        co_return;
    // Copied because refresh() hides the general error line during registration.
    _registerError = auth.error();
    refresh();
}

void LoginDialog::_showSnack(const QString &text)
{
    // Prefers the page below, so that the message can stay visible after the form has closed; the
    // form is the host only when that page is gone.
    QWidget *host = m_pageBelow ? m_pageBelow.data() : this;
    if (SnackBar *bar = SnackBar::show(host, text))
        bar->setDuration(snackTime);
}
