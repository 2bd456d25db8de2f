/*
 * Builds the form for a nickname and a login password and sends both in one request. _submit()
 * checks the input and starts submitDetached(), which reports a failure but does not navigate. The
 * AuthProvider drives the rest: each change runs refresh() for the error line and busy button,
 * then _checkDone(), which leaves for the home screen when no nickname is needed any more.
 */
#include "account/nickname_screen.h"

#include "account/account_widgets.h"
#include "account/auth_provider.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/async.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Upper bound only, applied by the field itself; the lower bound of 2 is checked in _submit().
constexpr int maxNicknameLength = 20;

// Holds the strings by value and the screen as a QPointer, so the request can outlast the screen;
// the message is then skipped. `auth` is a plain reference and has to live until the request ends.
QCoro::Task<void> submitDetached(QPointer<QWidget> screen, AuthProvider &auth, QString nickname, QString password)
{
    co_await auth.setNicknameAndPassword(nickname, password);
    if (screen && auth.error())
        showRedMessage(screen, QStringLiteral("设置失败: ") + *auth.error());
}

// A head over shoulders, drawn rather than taken from a font that may lack the glyph.
QPixmap personIcon(const QColor &colour, int size, qreal ratio)
{
    // Size in device pixels: 48 at a ratio of 1.5 gives a 72 by 72 pixmap. With the ratio set on
    // it, painting still uses logical units from 0 to 48. A new pixmap has undefined content,
    // hence the transparent fill.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The figure is laid out on a grid of 24. At size 48 a unit is 2, so the head has its centre
    // at (24, 16) and radius 8, ending at 24, while the shoulder curve peaks at 31, leaving a gap
    // of 7.
    const qreal unit = size / 24.0;
    painter.drawEllipse(QPointF(12 * unit, 8 * unit), 4 * unit, 4 * unit);
    QPainterPath shoulders;
    shoulders.moveTo(4 * unit, 20 * unit);
    shoulders.cubicTo(4 * unit, 14 * unit, 20 * unit, 14 * unit, 20 * unit, 20 * unit);
    shoulders.closeSubpath();
    painter.drawPath(shoulders);
    return pixmap;
}

} // namespace

NicknameScreen::NicknameScreen(AuthProvider &auth, QWidget *parent)
    : QWidget(parent)
    , m_auth(auth)
{
    setObjectName(QStringLiteral("NicknameScreen"));
    const ThemeData &theme = AppTheme::currentTheme();

    QWidget *canvas = makeScrollingCanvas(this, QStringLiteral("设置昵称和密码"));
    // Needs no parent here: adding `row` to the canvas layout below gives the widget to the
    // canvas.
    auto *body = new QWidget;
    body->setMaximumWidth(480);
    auto *centring = new QVBoxLayout(canvas);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(body, 100);
    row->addStretch(1);
    centring->addStretch(1);
    centring->addLayout(row);
    centring->addStretch(1);

    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(14);

    auto *icon = new QLabel(body);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(personIcon(theme.primary, 48, devicePixelRatioF()));
    column->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("设置昵称和密码"), body);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    column->addWidget(title);
    auto *line = new QLabel(QStringLiteral("昵称全局唯一，密码用于后续登录"), body);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(cssColour(theme.hint)));
    column->addWidget(line);

    const QString fieldStyle = QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 8px;"
                                              " padding: 0 10px; }")
                                   .arg(cssColour(theme.surface))
                               + AppTheme::focusRule(QStringLiteral("QLineEdit"), theme,
                                                     QStringLiteral("0 8px"));
    _nicknameController = makeAccountField(QStringLiteral("NicknameField"), QStringLiteral("输入昵称（2-20个字符）"),
                                           false, body);
    _nicknameController->setMaxLength(maxNicknameLength);
    // setStyleSheet() replaces a widget's sheet instead of adding to it, so fieldStyle has to
    // carry the focus rule as well.
    _nicknameController->setStyleSheet(fieldStyle);
    column->addWidget(_nicknameController);
    _passwordController = makeAccountField(QStringLiteral("NicknamePassword"),
                                           QStringLiteral("设置登录密码（至少6位）"), true, body);
    _passwordController->setStyleSheet(fieldStyle);
    column->addWidget(_passwordController);

    m_errorLine = makeErrorLine(QStringLiteral("NicknameError"), 13, body);
    column->addWidget(m_errorLine);

    m_button = makeMainButton(QStringLiteral("NicknameDone"), 48, 8, body);
    m_button->setLabel(QStringLiteral("完成"));
    connect(m_button, &QPushButton::clicked, this, &NicknameScreen::_submit);
    connect(_passwordController, &QLineEdit::returnPressed, this, &NicknameScreen::_submit);
    column->addWidget(m_button);

    connect(&m_auth, &AuthProvider::changed, this, [this] {
        refresh();
        _checkDone();
    });
    // If no nickname is needed even at this point, _checkDone() schedules the departure straight
    // away.
    refresh();
    _checkDone();
}

void NicknameScreen::refresh()
{
    showOptionalText(m_errorLine, m_auth.error());
    m_button->setBusy(m_auth.isLoading());
}

void NicknameScreen::_checkDone()
{
    if (m_auth.needNickname() || m_leaving)
        return;
    m_leaving = true;
    // Deferred to the event loop, since the call may come from the constructor or from inside the
    // provider's signal, where replacing the screen would be too early.
    QTimer::singleShot(0, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->replaceNamed(QStringLiteral("/home"));
    });
}

void NicknameScreen::_submit()
{
    // Return in the password field gets here without passing through the button, so a request
    // under way is tested for directly.
    if (m_auth.isLoading())
        return;
    const QString nickname = _nicknameController->text().trimmed();
    // Trimmed just as in LoginScreen::_login(). Trimming in only one of the two places would make
    // a password with outer spaces fail at sign-in.
    const QString password = _passwordController->text().trimmed();
    if (nickname.size() < 2) {
        SnackBar::show(this, QStringLiteral("昵称至少2个字符"));
        return;
    }
    if (password.size() < 6) {
        SnackBar::show(this, QStringLiteral("请设置密码（至少6位）"));
        return;
    }
    Async::runDetached(submitDetached(QPointer<QWidget>(this), m_auth, nickname, password));
}
