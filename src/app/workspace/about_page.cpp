/*
 * Builds the about page once, in the constructor, from the values in an Info: version, contacts,
 * filings, downloads and legal links. Contacts and filings that are empty get no row. The
 * clickable texts are made by linkButton(), and a click copies a value through copyWithMessage(),
 * opens an address through openExternal(), or hands a key to the openLegal callback. Colours are
 * given as theme roles and followed through ThemeFollower, so a theme change restyles the page
 * without rebuilding it.
 */
#include "workspace/about_page.h"

#include "build_config.h"
#include "platform/clipboard.h"
#include "platform/url_launcher.h"
#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/snack_bar.h"
#include "utils/platform.h"
#include "workspace/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>

using PanelParts::css;
using PanelParts::themedLabel;
using ThemeFollower::Role;

namespace {

using IconDrawing = QIcon (*)(const QColor &);

// A line icon drawn in a theme role's colour, drawn again after every theme change.
QLabel *iconLabel(IconDrawing draw, Role role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The role is a pointer to a ThemeData member, so each call reads the colour from the theme
    // current at that moment. The captures are copies because the function outlives this call.
    const auto paint = [label, draw, role] { label->setPixmap(draw(AppTheme::currentTheme().*role).pixmap(16, 16)); };
    paint();
    ThemeFollower::follow(label, paint);
    return label;
}

// An icon, then the widget, on one left-aligned row.
QHBoxLayout *iconRow(IconDrawing draw, Role role, QWidget *widget, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(iconLabel(draw, role, parent));
    row->addWidget(widget);
    // The stretch takes the spare width, so the link keeps the width of its text and the empty
    // rest of the row is not clickable.
    row->addStretch(1);
    return row;
}

} // namespace

AboutPage::Info AboutPage::Info::fromBuild(const QString &baseUrl)
{
    // The build's texts are read as UTF-8; only the base address comes from the caller.
    Info info;
    info.version = QString::fromUtf8(BuildConfig::clientVersion);
    info.baseUrl = baseUrl;
    info.contactEmail = QString::fromUtf8(BuildConfig::contactEmail);
    info.chatGroup = QString::fromUtf8(BuildConfig::chatGroup);
    info.icpFiling = QString::fromUtf8(BuildConfig::icpFiling);
    info.icpFilingSite = QString::fromUtf8(BuildConfig::icpFilingSite);
    info.policeFiling = QString::fromUtf8(BuildConfig::policeFiling);
    info.policeFilingSite = QString::fromUtf8(BuildConfig::policeFilingSite);
    return info;
}

AboutPage::AboutPage(Info info, std::function<void(const QString &)> openLegal, QWidget *parent)
    : QWidget(parent)
    , m_info(std::move(info))
    , m_openLegal(std::move(openLegal))
{
    setObjectName(QStringLiteral("AboutPage"));
    QVBoxLayout *column = PanelParts::scrollingColumn(this, 10, QStringLiteral("关于"));
    column->setContentsMargins(12, 12, 12, 12);

    column->addWidget(themedLabel(QStringLiteral("关于"), &ThemeData::primaryText, 18, QFont::Bold, this));
    column->addWidget(themedLabel(QStringLiteral("版本号 v") + m_info.version, &ThemeData::hint, 13,
                                QFont::Normal, this));

    const QString email = m_info.contactEmail;
    const QString group = m_info.chatGroup;
    // The heading appears as soon as one of the two contacts is set, and is left out with both
    // empty.
    if (!email.isEmpty() || !group.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(themedLabel(QStringLiteral("联系我们"), &ThemeData::hint, 13, QFont::Bold, this));
    }
    if (!email.isEmpty()) {
        QPushButton *row = linkButton(QStringLiteral("邮箱 ") + email + QStringLiteral("（点击复制）"),
                                      &ThemeData::bodyLarge, 13);
        // The lambda holds its own copy of the bare address, so the clipboard gets that and not
        // the button's longer text. With the page as context, the connection ends when the page is
        // destroyed.
        connect(row, &QPushButton::clicked, this, [this, email] {
            copyWithMessage(email, QStringLiteral("邮箱已复制：") + email);
        });
        column->addLayout(iconRow(&LineIcons::mail, &ThemeData::hint, row, this));
    }
    if (!group.isEmpty()) {
        QPushButton *row = linkButton(QStringLiteral("交流群 ") + group + QStringLiteral("（点击复制）"),
                                      &ThemeData::bodyLarge, 13);
        connect(row, &QPushButton::clicked, this, [this, group] {
            copyWithMessage(group, QStringLiteral("QQ群号已复制：") + group);
        });
        column->addLayout(iconRow(&LineIcons::group, &ThemeData::hint, row, this));
    }

    // One row serves both filings and is left out when neither is set, along with the spacing
    // above it.
    if (!m_info.icpFiling.isEmpty() || !m_info.policeFiling.isEmpty()) {
        column->addSpacing(6);
        auto *filings = new QHBoxLayout;
        filings->setSpacing(6);
        if (!m_info.icpFiling.isEmpty()) {
            QPushButton *icp = linkButton(m_info.icpFiling, &ThemeData::hint, 11);
            // The filing's text alone decides whether the link is shown. With an empty site the
            // link is still there, but a click does nothing because openExternal() returns early.
            const QString site = m_info.icpFilingSite;
            connect(icp, &QPushButton::clicked, this, [this, site] { openExternal(site); });
            filings->addWidget(icp);
        }
        if (!m_info.policeFiling.isEmpty()) {
            // The extra gap separates two filings, so it is added only when the first one is
            // present.
            if (!m_info.icpFiling.isEmpty())
                filings->addSpacing(8);
            filings->addWidget(iconLabel(&LineIcons::shield, &ThemeData::hint, this));
            QPushButton *police = linkButton(m_info.policeFiling, &ThemeData::hint, 11);
            const QString site = m_info.policeFilingSite;
            connect(police, &QPushButton::clicked, this, [this, site] { openExternal(site); });
            filings->addWidget(police);
        }
        filings->addStretch(1);
        column->addLayout(filings);
    }

    column->addSpacing(6);
    // Both entries show the version of the running client. Each path starts with a slash and is
    // appended to the base address as it stands, so that address is expected without a slash at
    // its end.
    const QList<std::tuple<IconDrawing, QString, QString>> downloads{
        {&LineIcons::android, QStringLiteral("下载安卓版 v") + m_info.version,
         QStringLiteral("/api/v1/app/download")},
        {&LineIcons::computer, QStringLiteral("下载 Windows版 v") + m_info.version,
         QStringLiteral("/api/v1/app/download-windows")},
    };
    for (const auto &[icon, text, path] : downloads) {
        QPushButton *download = linkButton(text, &ThemeData::primaryText, 13);
        // Joined now and copied into the lambda, since the loop's own names are gone by the time
        // of a click.
        const QString address = m_info.baseUrl + path;
        connect(download, &QPushButton::clicked, this, [this, address] { openExternal(address); });
        column->addLayout(iconRow(icon, &ThemeData::primaryText, download, this));
    }

    column->addSpacing(6);
    auto *legal = new QHBoxLayout;
    legal->setSpacing(4);
    // Capturing by reference is enough, because the lambda is called only within this constructor,
    // while the row still exists.
    const auto separator = [&] {
        legal->addWidget(themedLabel(QStringLiteral(" · "), &ThemeData::hint, 11, QFont::Normal, this));
    };
    // The second argument is a key for the callback and not an address: it is passed on unchanged,
    // without the base address that the documentation link below gets.
    legal->addWidget(_legalLink(QStringLiteral("用户协议"), QStringLiteral("/agreement")));
    separator();
    legal->addWidget(_legalLink(QStringLiteral("隐私政策"), QStringLiteral("/privacy")));
    separator();
    legal->addWidget(_legalLink(QStringLiteral("免责声明"), QStringLiteral("/disclaimer")));
    separator();
    QPushButton *docs = linkButton(QStringLiteral("API/MCP 接口"), &ThemeData::hint, 11);
    const QString docsAddress = m_info.baseUrl + QStringLiteral("/docs");
    connect(docs, &QPushButton::clicked, this, [this, docsAddress] { openExternal(docsAddress); });
    legal->addWidget(docs);
    legal->addStretch(1);
    column->addLayout(legal);
    // Takes the height left over, so that the rows stay together at the top of a tall page.
    column->addStretch(1);
}

QPushButton *AboutPage::link(const QString &text) const
{
    // The search covers nested children too, so buttons placed inside the scrolling column are
    // found. The text must match in full, including a prefix such as the one before the mail
    // address; a row left out for an empty value gives null.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

QPushButton *AboutPage::_legalLink(const QString &label, const QString &key)
{
    QPushButton *button = linkButton(label, &ThemeData::hint, 11);
    connect(button, &QPushButton::clicked, this, [this, key] {
        // Checked at the click, so a page built with an empty callback still shows its legal
        // links, which then do nothing.
        if (m_openLegal)
            m_openLegal(key);
    });
    return button;
}

QPushButton *AboutPage::linkButton(const QString &text, ThemeFollower::Role role, int pixelSize)
{
    // The page is the parent from the start, so the button has an owner before a layout takes it
    // in.
    auto *button = new QPushButton(text, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    // Size and underline are set once on the font, as they do not depend on the theme; only the
    // style sheet below is made anew for each theme.
    QFont font = button->font();
    font.setPixelSize(pixelSize);
    font.setUnderline(true);
    button->setFont(font);
    ThemeFollower::styleSheet(button, [role](const ThemeData &theme) {
        // A clear border all the time, so that the text does not move when the ring shows.
        return QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 4px;"
                              " background: transparent; padding: 0; color: %1; text-align: left; }")
                   .arg(css(theme.*role))
               + AppTheme::focusRule(QStringLiteral("QPushButton"), theme);
    });
    return button;
}

void AboutPage::copyWithMessage(const QString &value, const QString &message)
{
    // The message is shown only after the text has been handed over. If the clipboard throws, the
    // error is logged and the method returns, so the user is not told of a copy that did not
    // happen.
    try {
        Platform::plugin<Clipboard>().setText(value);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[AboutPage] ") + QString::fromUtf8(error.what());
        return;
    }
    SnackBar::show(this, message);
}

void AboutPage::openExternal(const QString &address)
{
    // Opened without waiting for or checking the outcome.
    if (address.isEmpty())
        return;
    // Called from click handlers, and Qt does not support exceptions leaving a slot, so a failed
    // launch ends here with a warning in the log and no message on the page.
    try {
        Platform::plugin<UrlLauncher>().launch(QUrl(address));
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("[AboutPage] ") + QString::fromUtf8(error.what());
    }
}
