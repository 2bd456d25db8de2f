/*
 * Builds the profile screen: a loading page until the session holds a profile, then tabs for
 * account data, favourites, notifications, security, API keys and, for administrators,
 * administration. The session's changed signal leads to build, which creates or keeps the tabs,
 * and then to refreshAccount, which writes the profile and the busy flags into the existing
 * widgets. User actions are coroutines that set a flag, refresh, await the server and refresh
 * again, testing a QPointer because the screen may be gone by then. The mail settings follow the
 * same pattern through refreshSmtp, and are fetched when their section is first opened.
 */
#include "account/profile_screen.h"

#include "account/account_common.h"
#include "account/auth_provider.h"
#include "account/panels_account.h"
#include "admin/panel_admin_keys.h"
#include "admin/panel_admin_points.h"
#include "admin/panel_admin_users.h"
#include "app.h"
#include "backend/api_service.h"
#include "backend/failure_text.h"
#include "platform/file_picker.h"
#include "platform/platform_registry.h"
#include "platform/url_launcher.h"
#include "theme/app_theme.h"
#include "ui/busy_indicator.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/panel_parts.h"
#include "ui/snack_bar.h"
#include "utils/async.h"
#include "utils/platform.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// 300 * 1024 bytes, measured on the picked file before encoding. Base64 turns every 3 bytes into 4
// characters, so a file of this size travels as 409600 characters plus the data URL prefix.
constexpr qint64 maxAvatarBytes = 307200;

// Appends a caption and an empty value label to the column and returns the value label, so the
// caller can fill it at once, as refreshSmtp does, or keep it for later updates, as the account
// card does.
QLabel *rowValue(QVBoxLayout *column, const QString &label)
{
    auto *row = new QHBoxLayout;
    QLabel *name = PanelParts::themedLabel(label, &ThemeData::hint, 13);
    name->setFixedWidth(80);
    row->addWidget(name);
    QLabel *value = AccountUi::label(QString(), 13);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(value, 1);
    column->addLayout(row);
    return value;
}


// The visible text holds title, trailing mark and subtitle in two lines. The accessible name and
// description are set apart from it, so the arrow glyph is not part of what is read out.
QPushButton *tile(const QString &title, const QString &subtitle, const QString &trailing)
{
    auto *button = new QPushButton(title + QStringLiteral("    ") + trailing + QLatin1Char('\n') + subtitle);
    button->setAccessibleName(title);
    button->setAccessibleDescription(subtitle);
    button->setProperty("tile", true);
    return button;
}

// The bar is coloured after it has been shown, and only if show returned one; without a bar the
// call has no further effect.
void showColouredSnack(QWidget *view, const QString &text, const QColor &colour)
{
    if (SnackBar *bar = SnackBar::show(view, text))
        bar->setBackground(colour);
}

} // namespace

ProfileScreen::ProfileScreen(ApiService &api, AuthProvider &authProvider, QWidget *parent)
    : QWidget(parent)
    , m_api(api)
    , m_auth(authProvider)
{
    setObjectName(QStringLiteral("ProfileScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("ProfileAppBar"));
    bar->setAutoFillBackground(true);
    ThemeFollower::paletteColour(bar, QPalette::Window, &ThemeData::appBarBackground);
    auto *barRow = new QHBoxLayout(bar);
    auto *back = new QToolButton;
    back->setText(QStringLiteral("←"));
    back->setAccessibleName(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [] {
        if (Navigator *navigator = VudezidApp::navigatorKey())
            navigator->pop();
    });
    barRow->addWidget(back);
    barRow->addWidget(AccountUi::label(QStringLiteral("个人中心"), 18, {}, true), 1);
    column->addWidget(bar);

    auto *bodyHost = new QWidget;
    m_body = new QStackedLayout(bodyHost);
    column->addWidget(bodyHost, 1);
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    auto *ring = new BusyIndicator(AppTheme::currentTheme().primary, 28);
    // The indicator got its colour as a fixed value at construction, so a theme change has to set
    // it again.
    ThemeFollower::follow(ring, [ring] { ring->setColor(AppTheme::currentTheme().primary); });
    loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
    // This page is added first and so has index 0, the index build selects while there is no
    // profile.
    m_body->addWidget(loading);

    // Connected before the first refresh is started, so a profile arriving from it reaches build.
    connect(&m_auth, &AuthProvider::changed, this, &ProfileScreen::build);
    // The default avatar mark and the password row take their colours from the theme inside
    // refreshAccount, so they have to be redone when the theme changes.
    ThemeFollower::follow(this, [this] { refreshAccount(); });
    build();
    // The request waits for the event loop, after construction has finished; build has already
    // shown a profile the session may hold. With this as the timer's context, nothing runs if the
    // screen is destroyed first.
    QTimer::singleShot(0, this, [this] { Async::runDetached(m_auth.refreshProfile()); });
}

// Judges by the file name alone: "Me.JPG" gives "jpg" and so image/jpeg. Without a dot,
// lastIndexOf returns -1 and the whole name is taken as the extension. Any other extension gives
// nullopt, which _pickAvatar treats as an unsupported image.
std::optional<QString> ProfileScreen::avatarMimeType(const QString &fileName)
{
    const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    if (extension == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (extension == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (extension == QLatin1String("jpg") || extension == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    return std::nullopt;
}

QString ProfileScreen::_fmtDate(const std::optional<QString> &text)
{
    return accountStampText(text, QStringLiteral("-"));
}

// Tests the prefix but not whether the data decodes. The checks run in this order because at()
// throws for a missing key and the text can be read only from a string.
bool ProfileScreen::_hasAvatar(const Json &profile)
{
    return profile.is_object() && profile.contains("avatar") && profile.at("avatar").is_string()
           && JsonText::textOf(profile.at("avatar")).startsWith(QLatin1String("data:image"));
}

// May be called for any session change. Without a profile it returns to the loading page; with the
// same role it keeps the tabs, and with them the open tab and typed text, and just refreshes; with
// a changed role it builds new tabs.
void ProfileScreen::build()
{
    if (!m_auth.profile()) {
        // Deletion is deferred, so m_frame may still be set when the next profile arrives. The
        // emptied key then differs from the new one and forces fresh tabs instead of showing those
        // about to be deleted.
        m_tabsKey.clear();
        if (m_frame)
            m_frame->deleteLater();
        m_body->setCurrentIndex(0);
        return;
    }
    const bool admin = m_auth.isAdmin() || m_auth.isSuperAdmin();
    // An ordinary user gets "profile_tabs_false"; administrators and super administrators get
    // "profile_tabs_true".
    const QString key = QStringLiteral("profile_tabs_") + (admin ? QStringLiteral("true") : QStringLiteral("false"));
    if (key != m_tabsKey || !m_frame) {
        m_tabsKey = key;
        if (m_frame) {
            // Hidden at once but deleted later, because the session change can be caused by a
            // handler of a widget inside these tabs, which must be able to return first.
            m_frame->hide();
            m_frame->deleteLater();
        }
        auto *tabs = new QTabWidget;
        tabs->setObjectName(QStringLiteral("ProfileTabs"));
        tabs->setUsesScrollButtons(true);
        // The builders store their labels and buttons in members, so from here on those members
        // refer to the new tabs. They leave most texts empty; the refreshAccount call at the end
        // fills them.
        tabs->addTab(_buildAccountTab(), QStringLiteral("账号资料"));
        tabs->addTab(new PanelAccountFavorites(m_api, m_auth), QStringLiteral("我的收藏"));
        tabs->addTab(new PanelAccountNotifications(m_api, m_auth), QStringLiteral("消息通知"));
        tabs->addTab(_buildSecurityTab(), QStringLiteral("安全中心"));
        tabs->addTab(new PanelAccountApiKeys(m_api, m_auth), QStringLiteral("API Key"));
        if (admin)
            tabs->addTab(_buildAdminTab(), QStringLiteral("管理后台"));
        m_tabs = tabs;
        m_frame = tabs;
        m_body->addWidget(tabs);
    }
    m_body->setCurrentWidget(m_frame);
    refreshAccount();
}

QWidget *ProfileScreen::_buildAccountTab()
{
    auto *page = new QWidget;
    QVBoxLayout *column = PanelParts::scrollingColumn(page, 12, QStringLiteral("账号资料"));
    column->addWidget(_buildAvatarSection());
    column->addWidget(_buildAccountInfoCard());
    column->addWidget(_buildEmailChangeCard());
    column->addWidget(_buildPointsGuide());
    column->addStretch(1);
    return page;
}

// Creates both nickname rows, one for display and one for editing. They share the place in the
// card, and refreshAccount shows one of them according to m_editingNickname.
QWidget *ProfileScreen::_buildAvatarSection()
{
    QWidget *card = AccountUi::card();
    QVBoxLayout *column = AccountUi::cardLayout(card);
    m_avatarImage = new QLabel;
    m_avatarImage->setObjectName(QStringLiteral("AvatarImage"));
    m_avatarImage->setFixedSize(64, 64);
    m_avatarImage->setAlignment(Qt::AlignCenter);
    column->addWidget(m_avatarImage, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_uploadButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("上传头像"));
    m_uploadButton->setAccessibleName(QStringLiteral("上传头像"));
    connect(m_uploadButton, &QPushButton::clicked, this, [this] { Async::runDetached(_pickAvatar()); });
    buttons->addWidget(m_uploadButton);
    m_removeButton = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("移除"));
    m_removeButton->setAccessibleName(QStringLiteral("移除"));
    connect(m_removeButton, &QPushButton::clicked, this, [this] { Async::runDetached(_removeAvatar()); });
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_nicknameShow = new QWidget;
    auto *showRow = new QHBoxLayout(m_nicknameShow);
    showRow->setContentsMargins(0, 0, 0, 0);
    showRow->addStretch(1);
    m_nicknameLabel = AccountUi::label(QString(), 16, {}, true);
    m_nicknameLabel->setObjectName(QStringLiteral("NicknameLabel"));
    m_nicknameLabel->setMaximumWidth(320);
    showRow->addWidget(m_nicknameLabel);
    auto *edit = new QToolButton;
    edit->setText(QStringLiteral("✎"));
    edit->setAccessibleName(QStringLiteral("修改昵称"));
    connect(edit, &QToolButton::clicked, this, [this] {
        const std::optional<QString> nickname = accountText(*m_auth.profile(), "nickname");
        // The editor starts from the profile's nickname, not from the label, which may be
        // shortened or hold the text for an unset nickname. An unset one gives an empty field.
        m_nicknameField->setText(nickname.value_or(QString()));
        m_editingNickname = true;
        refreshAccount();
        m_nicknameField->setFocus();
    });
    showRow->addWidget(edit);
    showRow->addStretch(1);
    column->addWidget(m_nicknameShow);

    m_nicknameEdit = new QWidget;
    auto *editRow = new QHBoxLayout(m_nicknameEdit);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->addStretch(1);
    m_nicknameField = new QLineEdit;
    m_nicknameField->setObjectName(QStringLiteral("NicknameField"));
    m_nicknameField->setFixedWidth(160);
    m_nicknameField->setPlaceholderText(QStringLiteral("输入昵称"));
    m_nicknameField->setAccessibleName(QStringLiteral("输入昵称"));
    editRow->addWidget(m_nicknameField);
    m_nicknameSave = new QPushButton(QStringLiteral("✔"));
    m_nicknameSave->setAccessibleName(QStringLiteral("保存昵称"));
    connect(m_nicknameSave, &QPushButton::clicked, this, [this] { Async::runDetached(_saveNickname()); });
    // Return goes through the button's click(), which does nothing while the button is disabled,
    // so pressing it again during a save starts no second request.
    connect(m_nicknameField, &QLineEdit::returnPressed, m_nicknameSave, &QPushButton::click);
    editRow->addWidget(m_nicknameSave);
    auto *close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("取消修改昵称"));
    connect(close, &QToolButton::clicked, this, [this] {
        // The typed text is left in the hidden field; the next press on the edit button overwrites
        // it from the profile.
        m_editingNickname = false;
        refreshAccount();
    });
    editRow->addWidget(close);
    editRow->addStretch(1);
    column->addWidget(m_nicknameEdit);

    m_emailLabel = PanelParts::themedLabel(QString(), &ThemeData::hint, 13);
    m_emailLabel->setObjectName(QStringLiteral("ProfileEmail"));
    m_emailLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emailLabel);
    return card;
}

QWidget *ProfileScreen::_buildAccountInfoCard()
{
    QWidget *card = AccountUi::card(QStringLiteral("账号信息"));
    QVBoxLayout *column = AccountUi::cardLayout(card);
    m_pointsValue = rowValue(column, QStringLiteral("积分"));
    m_pointsValue->setObjectName(QStringLiteral("PointsValue"));
    m_createdValue = rowValue(column, QStringLiteral("注册时间"));
    m_lastLoginValue = rowValue(column, QStringLiteral("最后登录"));
    column->addWidget(AccountUi::rule());
    m_passwordRow = new QPushButton;
    m_passwordRow->setObjectName(QStringLiteral("PasswordRow"));
    m_passwordRow->setAccessibleName(QStringLiteral("登录密码"));
    m_passwordRow->setProperty("tile", true);
    // The profile is read at the time of the click, so the dialog's wording follows a password set
    // since the card was built.
    connect(m_passwordRow, &QPushButton::clicked, this, [this] {
        Async::runDetached(_showPasswordDialog(accountFlag(*m_auth.profile(), "has_password")));
    });
    column->addWidget(m_passwordRow);
    return card;
}

QWidget *ProfileScreen::_buildEmailChangeCard()
{
    QWidget *card = AccountUi::card(QStringLiteral("登录邮箱"));
    card->setObjectName(QStringLiteral("EmailChangeCard"));
    QVBoxLayout *column = AccountUi::cardLayout(card);
    // A super administrator gets the note alone. The fields and buttons below are then not
    // created, which is why refreshAccount and _changeEmail test them before use.
    if (m_auth.isSuperAdmin()) {
        QLabel *note = PanelParts::themedLabel(QStringLiteral("超级管理员账号的登录邮箱由后台配置固定，不可自助修改。"),
                                               &ThemeData::hint, 12);
        note->setWordWrap(true);
        column->addWidget(note);
        return card;
    }
    column->addWidget(PanelParts::themedLabel(QStringLiteral("新的登录邮箱"), &ThemeData::hint, 12));
    m_newEmailField = new QLineEdit;
    m_newEmailField->setObjectName(QStringLiteral("NewEmailField"));
    m_newEmailField->setPlaceholderText(QStringLiteral("输入未注册过的新邮箱"));
    m_newEmailField->setAccessibleName(QStringLiteral("新的登录邮箱"));
    m_newEmailField->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    column->addWidget(m_newEmailField);
    column->addWidget(PanelParts::themedLabel(QStringLiteral("邮箱验证码"), &ThemeData::hint, 12));
    auto *codeRow = new QHBoxLayout;
    m_emailCodeField = new QLineEdit;
    m_emailCodeField->setObjectName(QStringLiteral("EmailCodeField"));
    m_emailCodeField->setAccessibleName(QStringLiteral("邮箱验证码"));
    m_emailCodeField->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(m_emailCodeField, 1);
    m_sendCodeButton = new QPushButton(QStringLiteral("发送验证码"));
    connect(m_sendCodeButton, &QPushButton::clicked, this, [this] { Async::runDetached(_sendEmailCode()); });
    codeRow->addWidget(m_sendCodeButton);
    column->addLayout(codeRow);
    m_changeEmailButton = new QPushButton(QStringLiteral("确认修改"));
    connect(m_changeEmailButton, &QPushButton::clicked, this, [this] { Async::runDetached(_changeEmail()); });
    column->addWidget(m_changeEmailButton);
    QLabel *note = PanelParts::themedLabel(QStringLiteral("修改成功后其它设备会退出登录，当前设备自动保持登录。"), &ThemeData::hint, 12);
    note->setWordWrap(true);
    column->addWidget(note);
    return card;
}

// The rows are fixed text, not read from the profile, so refreshAccount has nothing to update
// here.
QWidget *ProfileScreen::_buildPointsGuide()
{
    QWidget *card = AccountUi::card(QStringLiteral("获得积分途径"));
    QVBoxLayout *column = AccountUi::cardLayout(card);
    const QList<std::array<QString, 3>> rows{
        {QStringLiteral("每日登录"), QStringLiteral("+5"), QStringLiteral("每天首次登录自动获得")},
        {QStringLiteral("查看案例"), QStringLiteral("免费"), QStringLiteral("命库案例免费查看，无需消耗积分")},
    };
    for (const auto &[label, badge, description] : rows) {
        auto *row = new QHBoxLayout;
        auto *text = new QVBoxLayout;
        text->addWidget(AccountUi::label(label, 14));
        text->addWidget(PanelParts::themedLabel(description, &ThemeData::hint, 12));
        row->addLayout(text, 1);
        // The badge's first character picks the colour: "+5" takes the primary text colour, the
        // other badge the error colour. The role is a pointer to a ThemeData member rather than a
        // colour, so it can be looked up again in whichever theme is current.
        const ThemeFollower::Role role = badge.startsWith(QLatin1Char('+')) ? &ThemeData::primaryText : &ThemeData::error;
        QLabel *mark = AccountUi::label(badge, 12, {}, true);
        ThemeFollower::styleSheet(mark, [role](const ThemeData &theme) {
            QColor tint = theme.*role;
            // The background is the text colour at 15 % opacity, so both change together with the
            // theme.
            tint.setAlphaF(0.15);
            return QStringLiteral("color: %1; background: %2; border-radius: 6px; padding: 2px 8px;")
                .arg(PanelParts::css(theme.*role), PanelParts::css(tint));
        });
        row->addWidget(mark);
        column->addLayout(row);
    }
    return card;
}

// Brings the account tab in line with the profile and the flags m_avatarBusy, m_editingNickname,
// m_savingNickname, m_sendingCode and m_changingEmail. Code that changes a flag has to call this
// afterwards, or the widgets keep showing the old state. It returns early while there is no
// profile or the tab has not been built.
void ProfileScreen::refreshAccount()
{
    if (!m_auth.profile() || !m_avatarImage)
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    const Json &profile = *m_auth.profile();

    bool shown = false;
    if (_hasAvatar(profile)) {
        const QString url = JsonText::textOf(profile.at("avatar"));
        // Takes what follows the last comma: "data:image/png;base64,QUJD" leaves "QUJD". With no
        // comma the whole text remains, and its colon makes the strict decoding below fail.
        const QByteArray encoded = url.mid(url.lastIndexOf(QLatin1Char(',')) + 1).toLatin1();
        // By default Qt skips characters that are not base64; with this option damaged data is
        // rejected and the default mark is drawn instead.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        QImage image;
        // Qt recognises the image format from the bytes, so the type named in the URL plays no
        // part here.
        if (decoded && image.loadFromData(*decoded)) {
            QPixmap round(64, 64);
            round.fill(Qt::transparent);
            QPainter painter(&round);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(0, 0, 64, 64);
            // The clip has to be set before drawing; it keeps the corners outside the circle
            // transparent. The image is scaled to the full square, so one that is not square is
            // stretched.
            painter.setClipPath(circle);
            painter.drawImage(QRect(0, 0, 64, 64), image);
            // Painting is ended before the pixmap is handed to the label, as a pixmap should not
            // be copied while a painter is active on it.
            painter.end();
            m_avatarImage->setPixmap(round);
            m_avatarImage->setAccessibleName(QStringLiteral("头像"));
            shown = true;
        }
    }
    // Covers both a profile without an avatar and one whose data did not decode or load.
    if (!shown) {
        // The account-circle mark: a ring with a head and shoulders inside, in the primary colour.
        QPixmap mark(64, 64);
        mark.fill(Qt::transparent);
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        circle.addEllipse(2, 2, 60, 60);
        painter.fillPath(circle, theme.primary);
        // The shoulders are an ellipse from y = 42 to y = 78, while the disc ends at y = 62; the
        // clip cuts them off at its edge.
        painter.setClipPath(circle);
        painter.setBrush(theme.onPrimary);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(32, 24), 11, 11);
        painter.drawEllipse(QPointF(32, 60), 22, 18);
        painter.end();
        m_avatarImage->setPixmap(mark);
        m_avatarImage->setAccessibleName(QStringLiteral("无头像"));
    }
    m_avatarImage->setProperty("showsImage", shown);
    m_uploadButton->setEnabled(!m_avatarBusy);
    m_uploadButton->setText(m_avatarBusy ? QStringLiteral("上传中…") : QStringLiteral("上传头像"));
    // Depends on the stored avatar rather than on shown, so one that cannot be displayed can still
    // be removed.
    m_removeButton->setVisible(_hasAvatar(profile));
    m_removeButton->setEnabled(!m_avatarBusy);

    const std::optional<QString> nickname = accountText(profile, "nickname");
    const QString nicknameText = nickname.value_or(QStringLiteral("未设置昵称"));
    // Shortened to 320 pixels, the label's maximum width; the tooltip below carries the full
    // nickname.
    m_nicknameLabel->setText(m_nicknameLabel->fontMetrics().elidedText(nicknameText, Qt::ElideRight, 320));
    // A tooltip renders anything that looks like markup; a nickname is shown as typed.
    m_nicknameLabel->setToolTip(Qt::convertFromPlainText(nicknameText));
    m_nicknameShow->setVisible(!m_editingNickname);
    m_nicknameEdit->setVisible(m_editingNickname);
    m_nicknameSave->setEnabled(!m_savingNickname);
    m_nicknameSave->setText(m_savingNickname ? QStringLiteral("…") : QStringLiteral("✔"));
    m_emailLabel->setText(m_auth.email().value_or(QString()));

    m_pointsValue->setText(accountText(profile, "points").value_or(QStringLiteral("0")));
    m_createdValue->setText(_fmtDate(accountText(profile, "created_at")));
    m_lastLoginValue->setText(_fmtDate(accountText(profile, "last_login_at")));
    // A missing key gives null, which does not equal true, so it is shown as no password set.
    const bool hasPassword = profile.value("has_password", Json()) == true;
    m_passwordRow->setText(QStringLiteral("登录密码\t") + (hasPassword ? QStringLiteral("已设置") : QStringLiteral("未设置"))
                           + QStringLiteral("  ›"));
    // The sheet is written anew on each refresh: without a password the row takes the error
    // colour, and once there is one the colour rule has to disappear again.
    m_passwordRow->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 6px; %1 }")
                                     .arg(hasPassword ? QString()
                                                      : QStringLiteral("color: %1;").arg(PanelParts::css(theme.error))));
    m_passwordRow->setProperty("hasPassword", hasPassword);

    // These two buttons do not exist on a super administrator's card.
    if (m_sendCodeButton) {
        m_sendCodeButton->setEnabled(!m_sendingCode);
        m_sendCodeButton->setText(m_sendingCode ? QStringLiteral("…") : QStringLiteral("发送验证码"));
    }
    if (m_changeEmailButton) {
        m_changeEmailButton->setEnabled(!m_changingEmail);
        m_changeEmailButton->setText(m_changingEmail ? QStringLiteral("处理中…") : QStringLiteral("确认修改"));
    }
}

// Shared by upload and removal, so while either runs both buttons are disabled and the two
// requests cannot be started from here side by side.
void ProfileScreen::setAvatarBusy(bool busy)
{
    m_avatarBusy = busy;
    refreshAccount();
}

// Picks a file, checks it locally, sends it as a data URL and then fetches the profile again.
// Exits before setAvatarBusy(true) have no busy state to undo; after it, success and failure both
// reach the last lines, which lift it if the screen still exists.
QCoro::Task<void> ProfileScreen::_pickAvatar()
{
    QPointer<ProfileScreen> self(this);
    try {
        FilePicker *picker = PlatformRegistry::instance().get<FilePicker>();
        if (!picker)
            co_return;
        QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                               QStringLiteral("webp"), QStringLiteral("gif")};
        const std::optional<FilePicker::PickedFile> file = co_await picker->openFile(QStringLiteral("选择头像"),
                                                                                      std::move(extensions));
        // A closed picker and an empty file both end without a message.
        if (!self || !file || file->bytes.isEmpty())
            co_return;
        // Exactly 307200 bytes pass; 307201 are refused before anything is encoded or sent.
        if (file->bytes.size() > maxAvatarBytes) {
            accountSnack(self, QStringLiteral("头像请控制在 300KB 以内"));
            co_return;
        }
        // The picker also offers GIF, but avatarMimeType has no type for it, so such a file ends
        // here with the message.
        const std::optional<QString> mime = avatarMimeType(file->name);
        if (!mime) {
            accountSnack(self, QStringLiteral("仅支持 PNG / JPG / WebP 图片"));
            co_return;
        }
        setAvatarBusy(true);
        const QString dataUrl = QStringLiteral("data:") + *mime + QStringLiteral(";base64,")
                                + QString::fromLatin1(file->bytes.toBase64());
        m_api.setToken(m_auth.token());
        co_await m_api.setAvatar(dataUrl);
        if (!self)
            co_return;
        // The upload's answer is not used; the new picture reaches refreshAccount through the
        // session's profile, which is therefore loaded again before success is reported.
        co_await m_auth.refreshProfile();
        accountSnack(self, QStringLiteral("头像已更新"));
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("上传失败：") + failureText(std::current_exception()));
    }
    if (self)
        setAvatarBusy(false);
}

// Hands the request, the busy switch and a profile reload to runAccountAction. The reload is what
// makes the picture and the remove button disappear, since both are drawn from the profile.
QCoro::Task<void> ProfileScreen::_removeAvatar()
{
    return runAccountAction(
        this, [this](bool busy) { setAvatarBusy(busy); },
        [this] {
            m_api.setToken(m_auth.token());
            return m_api.removeAvatar();
        },
        [this] { return m_auth.refreshProfile(); }, QStringLiteral("头像已移除"), QStringLiteral("移除失败："));
}

QCoro::Task<void> ProfileScreen::_saveNickname()
{
    QPointer<ProfileScreen> self(this);
    const QString nickname = m_nicknameField->text().trimmed();
    // A name of spaces alone is empty after trimming; nothing is sent and the editor stays open.
    if (nickname.isEmpty())
        co_return;
    m_savingNickname = true;
    refreshAccount();
    // The session reports a refused nickname in its error rather than by throwing.
    co_await m_auth.setNickname(nickname);
    if (!self)
        co_return;
    // Cleared for both outcomes before the error is looked at, so the save button is usable again
    // after a refusal.
    m_savingNickname = false;
    if (const std::optional<QString> &error = m_auth.error()) {
        // The editor stays open with what was typed, for another try.
        accountSnack(this, QStringLiteral("保存失败：") + *error);
    } else {
        m_editingNickname = false;
    }
    refreshAccount();
}

// hasPassword chooses the wording of the title and the success message; the request is the same
// for setting and changing. Like the nickname call, setPasswordOnly is followed by a look at the
// session's error, not by a catch.
QCoro::Task<void> ProfileScreen::_showPasswordDialog(bool hasPassword)
{
    QPointer<ProfileScreen> self(this);
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("NewPasswordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("输入新密码（至少6位）"));
    field->setAccessibleName(field->placeholderText());
    // The typed password is kept only for this dialog's answer.
    auto typed = std::make_shared<QString>();
    // The handler shares ownership of the string, so it stays valid whether the field or this
    // coroutine ends first. Using the field as context ends the connection with it.
    connect(field, &QLineEdit::textChanged, field, [typed](const QString &text) { *typed = text; });
    QList<DialogAction> actions;
    actions.append(DialogAction{QStringLiteral("取消"), 0});
    actions.append(DialogAction{QStringLiteral("确认"), 1, true});
    const QString title = hasPassword ? QStringLiteral("修改密码") : QStringLiteral("设置密码");
    const int answer = co_await showMessageDialog(this, title, QString(), std::move(actions), true, field);
    // The text is copied and the shared string emptied before the answer is examined, so this
    // happens on cancel as well.
    const QString password = typed->trimmed();
    typed->clear();
    if (!self || answer != 1)
        co_return;
    // Counted after trimming: " abc12 " has five characters left and is refused.
    if (password.size() < 6) {
        accountSnack(self, QStringLiteral("密码至少6位"));
        co_return;
    }
    co_await m_auth.setPasswordOnly(password);
    if (!self)
        co_return;
    if (!m_auth.error())
        accountSnack(self, hasPassword ? QStringLiteral("密码已修改") : QStringLiteral("密码已设置"));
    else
        accountSnack(self, QStringLiteral("操作失败: ") + *m_auth.error());
}

// Checks the new address, asks the server to send a code to it and reports the outcome. The flag
// is set after the check, so a refused address leaves the button enabled.
QCoro::Task<void> ProfileScreen::_sendEmailCode()
{
    QPointer<ProfileScreen> self(this);
    // Trimmed and lowercased just as in _changeEmail, so the same entry gives the same address in
    // both requests.
    const QString email = m_newEmailField->text().trimmed().toLower();
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!pattern.match(email).hasMatch()) {
        accountSnack(self, QStringLiteral("请输入正确的邮箱地址"));
        co_return;
    }
    m_sendingCode = true;
    refreshAccount();
    try {
        m_api.setToken(m_auth.token());
        const Json reply = co_await m_api.sendEmailChangeCode(email);
        // The server's own message is preferred; the fixed text stands in when the reply has none.
        accountSnack(self, accountText(reply, "message").value_or(QStringLiteral("验证码已发送")));
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("发送失败：") + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    m_sendingCode = false;
    refreshAccount();
}

QCoro::Task<void> ProfileScreen::_changeEmail()
{
    QPointer<ProfileScreen> self(this);
    // The server revokes the old token with the change: the renewed one and the new address
    // belong to the session, which outlives the screen.
    ApiService &api = m_api;
    AuthProvider &auth = m_auth;
    const QString email = m_newEmailField->text().trimmed().toLower();
    const QString code = m_emailCodeField->text().trimmed();
    // The address is tested just for being empty here, and the code for at least four characters,
    // so "123" is refused without a request.
    if (email.isEmpty() || code.size() < 4) {
        accountSnack(self, QStringLiteral("请填写新邮箱与验证码"));
        co_return;
    }
    m_changingEmail = true;
    refreshAccount();
    try {
        api.setToken(auth.token());
        const Json reply = co_await api.changeEmail(email, code);
        const QString renewed = accountText(reply, "token").value_or(QString());
        // The renewed token is applied before the profile is loaded, because that request would
        // otherwise go out with the token the change has revoked.
        if (!renewed.isEmpty())
            co_await auth.applyNewToken(renewed);
        co_await auth.refreshProfile();
        if (!self)
            co_return;
        // The awaits above give the session time to change, and build may have replaced the tabs
        // meanwhile, so the fields are tested again before they are cleared.
        if (m_newEmailField)
            m_newEmailField->clear();
        if (m_emailCodeField)
            m_emailCodeField->clear();
        accountSnack(self, QStringLiteral("邮箱已更新，其它设备已退出登录"));
    } catch (...) {
        Async::rethrowIfCancelled();
        accountSnack(self, QStringLiteral("修改失败：") + failureText(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; without it the button would stay disabled with its
    // progress text.
    m_changingEmail = false;
    refreshAccount();
}

// Puts the device and log panel above a sign-out button. The panel takes the stretch, so the
// button stays at the bottom instead of scrolling away with the lists.
QWidget *ProfileScreen::_buildSecurityTab()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->addWidget(new PanelAccountSecurity(m_api, m_auth), 1);
    auto *logout = new QPushButton(QStringLiteral("退出登录"));
    logout->setObjectName(QStringLiteral("LogoutButton"));
    ThemeFollower::styleSheet(logout, [](const ThemeData &theme) {
        // Qt replaces every %1 in the template, so text and border share the error colour;
        // hovering fills the button with 8 % of that colour and pressing with 16 %.
        return QStringLiteral("QPushButton { background-color: transparent; color: %1; border: 1px solid %1;"
                              " border-radius: 8px; padding: 12px; }"
                              " QPushButton:hover { background-color: %2; }"
                              " QPushButton:pressed { background-color: %3; }")
                   .arg(PanelParts::css(theme.error), PanelParts::css(AppTheme::withAlpha(theme.error, 0.08)),
                        PanelParts::css(AppTheme::withAlpha(theme.error, 0.16)))
               + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("11px"));
    });
    SnackBar::keepClear(logout);
    connect(logout, &QPushButton::clicked, this, [this] { Async::runDetached(_logout()); });
    column->addWidget(logout);
    return page;
}

QCoro::Task<void> ProfileScreen::_logout()
{
    QPointer<ProfileScreen> self(this);
    // The session signs out first and navigation follows, so the home page is opened in the
    // signed-out state. The await may outlast the screen, in which case the navigation is skipped.
    co_await m_auth.logout();
    if (!self)
        co_return;
    if (Navigator *navigator = VudezidApp::navigatorKey())
        navigator->pushNamedAndRemoveUntilFirst(QStringLiteral("/home"));
}

// Ordinary administrators get the heading and the review shortcut. Super administrators also get
// key management, mail settings, the console link, user management and points, in the order added
// below.
QWidget *ProfileScreen::_buildAdminTab()
{
    auto *page = new QWidget;
    QVBoxLayout *column = PanelParts::scrollingColumn(page, 12, QStringLiteral("管理后台"));
    const bool super = m_auth.isSuperAdmin();
    QLabel *header = PanelParts::themedLabel(super ? QStringLiteral("超级管理员") : QStringLiteral("管理员功能"),
                                             &ThemeData::primaryText, 14, QFont::DemiBold);
    header->setObjectName(QStringLiteral("AdminSectionHeader"));
    column->addWidget(header);

    QPushButton *review = tile(QStringLiteral("审核案例"), QStringLiteral("审核用户分享的案例"), QStringLiteral("›"));
    review->setObjectName(QStringLiteral("ReviewShortcut"));
    // The shortcut opens nothing itself; it closes this screen and returns to the one beneath it.
    connect(review, &QPushButton::clicked, this, [] {
        if (Navigator *navigator = VudezidApp::navigatorKey())
            navigator->pop();
    });
    if (!super) {
        column->addWidget(review);
        column->addStretch(1);
        return page;
    }

    QWidget *keys = AccountUi::card(QStringLiteral("API Key 管理"));
    keys->setObjectName(QStringLiteral("AdminKeysCard"));
    auto *keysPanel = new PanelAdminKeys(m_api);
    // The panel sits inside a scrolling page, so it is given a fixed height instead of growing
    // with its content. The user panel below is handled the same way.
    keysPanel->setFixedHeight(280);
    AccountUi::cardLayout(keys)->addWidget(keysPanel);
    column->addWidget(keys);
    column->addWidget(_buildSmtpConfigSection());
    column->addWidget(review);
    QPushButton *console = tile(QStringLiteral("调用统计仪表盘"),
                                QStringLiteral("打开站内管理控制台：仪表盘、调用统计与用户管理"), QStringLiteral("↗"));
    console->setObjectName(QStringLiteral("ConsoleShortcut"));
    connect(console, &QPushButton::clicked, this, &ProfileScreen::openConsole);
    column->addWidget(console);
    QWidget *users = AccountUi::card(QStringLiteral("注册用户管理"));
    users->setObjectName(QStringLiteral("AdminUsersCard"));
    auto *usersPanel = new PanelAdminUsers(m_api);
    usersPanel->setFixedHeight(400);
    AccountUi::cardLayout(users)->addWidget(usersPanel);
    column->addWidget(users);
    column->addWidget(new PanelAdminPoints(m_api));
    column->addStretch(1);
    return page;
}

// Both ways to fail end in one message: an exception from the calls is caught directly, and a
// false answer from launch is turned into an exception first.
void ProfileScreen::openConsole()
{
    try {
        const QUrl console(m_api.baseUrl() + QStringLiteral("/admin/"));
        // A browser that does not start reports it by its answer, not by a throw.
        if (!Platform::plugin<UrlLauncher>().launch(console))
            throw std::runtime_error("无法打开浏览器");
    } catch (...) {
        accountSnack(this, QStringLiteral("打开失败: ") + failureText(std::current_exception()));
    }
}

// Builds a section that starts collapsed. Its fixed parts, the field and the save button, are
// created once here; the value rows go into m_smtpRows, which refreshSmtp empties and refills.
QWidget *ProfileScreen::_buildSmtpConfigSection()
{
    QWidget *card = AccountUi::card();
    card->setObjectName(QStringLiteral("SmtpCard"));
    QVBoxLayout *column = AccountUi::cardLayout(card);
    auto *header = new QPushButton;
    header->setObjectName(QStringLiteral("SmtpHeader"));
    header->setAccessibleName(QStringLiteral("SMTP 授权码"));
    header->setProperty("tile", true);
    column->addWidget(header);
    m_smtpBody = new QWidget;
    auto *body = new QVBoxLayout(m_smtpBody);
    body->setContentsMargins(0, 0, 0, 0);
    auto *rows = new QWidget;
    m_smtpRows = new QVBoxLayout(rows);
    m_smtpRows->setContentsMargins(0, 0, 0, 0);
    body->addWidget(rows);
    m_smtpField = new QLineEdit;
    m_smtpField->setObjectName(QStringLiteral("SmtpField"));
    // The authorisation code is masked while it is typed.
    m_smtpField->setEchoMode(QLineEdit::Password);
    m_smtpField->setPlaceholderText(QStringLiteral("输入新的 QQ 邮箱授权码"));
    m_smtpField->setAccessibleName(m_smtpField->placeholderText());
    body->addWidget(m_smtpField);
    m_smtpSaveButton = new QPushButton(QStringLiteral("保存并测试"));
    m_smtpSaveButton->setObjectName(QStringLiteral("SmtpSave"));
    connect(m_smtpSaveButton, &QPushButton::clicked, this, [this] { Async::runDetached(_saveSmtpConfig()); });
    body->addWidget(m_smtpSaveButton);
    column->addWidget(m_smtpBody);
    header->setCheckable(true);
    Checkable::follow(header, this, [this, header](bool open) {
        m_smtpExpanded = open;
        header->setText(QStringLiteral("✉ SMTP 授权码  ") + (m_smtpExpanded ? QStringLiteral("▲") : QStringLiteral("▼")));
        refreshSmtp();
        // Fetched on expansion and only while nothing is held: closing and reopening the section
        // after a successful load shows the held values without another request.
        if (m_smtpExpanded && !m_smtpConfig)
            Async::runDetached(_loadSmtpConfig());
    });
    header->setText(QStringLiteral("✉ SMTP 授权码  ▼"));
    // Hides the body, since m_smtpExpanded still has its collapsed value unless the section was
    // opened before.
    refreshSmtp();
    return card;
}

// Redraws the mail section from m_smtpExpanded, m_smtpConfig and m_smtpSaving. It has to run after
// a change to any of them, and does nothing while the section has not been built.
void ProfileScreen::refreshSmtp()
{
    if (!m_smtpBody)
        return;
    m_smtpBody->setVisible(m_smtpExpanded);
    // takeAt hands ownership of the item to the caller and returns null once the layout is empty,
    // which ends the loop. A layout does not own its widgets, so caption and value are deleted
    // separately from their items; otherwise old rows would stay visible under the new ones.
    while (QLayoutItem *item = m_smtpRows->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            while (QLayoutItem *child = inner->takeAt(0)) {
                delete child->widget();
                delete child;
            }
        }
        // For a row made by rowValue the item is the inner layout itself: widget() is null,
        // deleting null does nothing, and the next line frees the layout.
        delete item->widget();
        delete item;
    }
    const bool held = m_smtpConfig.has_value();
    // A new code can be entered only once the present settings have been loaded.
    m_smtpField->setVisible(held);
    m_smtpSaveButton->setVisible(held);
    m_smtpSaveButton->setEnabled(!m_smtpSaving);
    m_smtpSaveButton->setText(m_smtpSaving ? QStringLiteral("…") : QStringLiteral("保存并测试"));
    if (!held)
        return;
    rowValue(m_smtpRows, QStringLiteral("邮箱"))->setText(accountText(*m_smtpConfig, "user").value_or(QStringLiteral("-")));
    rowValue(m_smtpRows, QStringLiteral("SMTP 主机"))->setText(accountText(*m_smtpConfig, "host").value_or(QStringLiteral("-")));
    const bool configured = m_smtpConfig->is_object() && m_smtpConfig->value("configured", Json()) == true;
    rowValue(m_smtpRows, QStringLiteral("已配置"))->setText(configured ? QStringLiteral("是") : QStringLiteral("否"));
}

QCoro::Task<void> ProfileScreen::_loadSmtpConfig()
{
    QPointer<ProfileScreen> self(this);
    try {
        Json config = co_await m_api.adminGetSmtpConfig();
        if (!self)
            co_return;
        // Assigned after the await succeeded, so a failed reload keeps the settings that were held
        // before.
        m_smtpConfig = std::move(config);
        refreshSmtp();
    } catch (...) {
        Async::rethrowIfCancelled();
        // A failed load leaves the rows away; the next expansion asks again.
    }
}

// Sends a new authorisation code, reports whether it was saved and passed the server's test, and
// then reloads the settings. The flag is cleared separately on success and failure, because the
// success path still has a reload to await.
QCoro::Task<void> ProfileScreen::_saveSmtpConfig()
{
    QPointer<ProfileScreen> self(this);
    const QString code = m_smtpField->text().trimmed();
    if (code.size() < 4) {
        accountSnack(self, QStringLiteral("授权码至少 4 位"));
        co_return;
    }
    m_smtpSaving = true;
    refreshSmtp();
    try {
        const Json reply = co_await m_api.adminUpdateSmtpConfig(code);
        if (!self)
            co_return;
        m_smtpSaving = false;
        refreshSmtp();
        // Saving and testing are separate results: a reply in which test_passed is missing or not
        // true still means saved, and shows the orange message instead of the green one.
        const bool passed = reply.is_object() && reply.value("test_passed", Json()) == true;
        if (passed)
            showColouredSnack(this, QStringLiteral("SMTP 授权码已更新，测试通过"), QColor(0xFF2E7D32));
        else
            showColouredSnack(this, QStringLiteral("SMTP 授权码已保存，但测试连接失败"), QColor(0xFFEF6C00));
        // Updates the rows to what the server now holds. _loadSmtpConfig swallows its own
        // failures, so one that fails here does not bring up the message for a failed save below.
        co_await _loadSmtpConfig();
    } catch (...) {
        Async::rethrowIfCancelled();
        if (!self)
            co_return;
        m_smtpSaving = false;
        refreshSmtp();
        accountSnack(self, QStringLiteral("保存失败: ") + failureText(std::current_exception()));
    }
}
