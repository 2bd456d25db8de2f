/*
 * Builds the card that tells of a newer client and lays it over the window in a modal layer. The
 * static opener creates the card, gives it to the layer and wires the ways of closing, which all
 * end in closing that layer. Colours are not fixed at construction: each label, box, icon and
 * button is tied to a theme role and restyled when the theme changes. Pressing the update button
 * closes the card and passes the address on in a signal; nothing is downloaded here.
 */
#include "workspace/update_dialog.h"

#include "theme/app_theme.h"
#include "ui/modal_overlay.h"
#include "ui/panel_parts.h"
#include "workspace/line_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PanelParts::css;
using PanelParts::themedLabel;

namespace {

// Stacks a small caption over a bold version text, both centred. The role is a parameter so that
// the newer version can stand out in another colour than the current one.
QWidget *versionColumn(const QString &caption, const QString &version, ThemeFollower::Role versionRole,
                       QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QLabel *top = themedLabel(caption, &ThemeData::hint, 12, QFont::Normal, column);
    QLabel *bottom = themedLabel(version, versionRole, 16, QFont::Bold, column);
    top->setAlignment(Qt::AlignCenter);
    bottom->setAlignment(Qt::AlignCenter);
    layout->addWidget(top);
    layout->addWidget(bottom);
    return column;
}

// A line icon in the colour of a theme role, drawn again after every theme change.
QLabel *iconLabel(QIcon (*icon)(const QColor &), ThemeFollower::Role role, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    const auto paint = [label, icon, role, size] {
        // `role` is a pointer to a member of the theme, so every run reads the colour from the
        // theme in force then; a stored colour would go stale after a change.
        label->setPixmap(icon(AppTheme::currentTheme().*role).pixmap(size, size));
    };
    paint();
    ThemeFollower::follow(label, paint);
    return label;
}

// A rounded box behind a group of lines, in the hint colour at a tenth of its strength.
void tintedBox(QWidget *box, const QString &name)
{
    // The object name is also the selector of the rule below, which keeps the background and the
    // rounding off the labels inside the box.
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    ThemeFollower::styleSheet(box, [name](const ThemeData &theme) {
        return QStringLiteral("#%1 { background: %2; border-radius: 10px; }")
            .arg(name, css(AppTheme::withAlpha(theme.hint, 0.1)));
    });
}

// What the user does with the download, in the terms of the system the client runs on; empty
// where the client knows no such words.
QString installStep()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("下载 .dmg 后，拖入「应用程序」文件夹替换旧版即可");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("下载安装包或压缩包后，安装或解压替换旧版即可");
#else
    return {};
#endif
}

} // namespace

UpdateDialog *UpdateDialog::open(QWidget *anchor, const QString &currentVersion, const QString &latestVersion,
                                 const QStringList &changes, const QString &downloadAddress)
{
    auto *dialog = new UpdateDialog(currentVersion, latestVersion, changes, downloadAddress);
    ModalOverlay::Geometry geometry;
    geometry.maxPanelWidth = 440;
    geometry.cornerRadius = 16;
    // The layer can only be made once the card exists, so `m_overlay` is still null while the
    // constructor runs; the handlers connected there read it when they are pressed.
    dialog->m_overlay = new ModalOverlay(anchor, dialog, geometry);
    dialog->m_overlay->setObjectName(QStringLiteral("UpdateDialogOverlay"));
    // Pressing beside the card or Esc means the same as 稍后再说.
    connect(dialog->m_overlay, &ModalOverlay::tappedOutside, dialog, &UpdateDialog::dismiss);
    connect(dialog->m_overlay, &ModalOverlay::escapePressed, dialog, &UpdateDialog::dismiss);
    // The layer belongs to the window, the announcement to the screen that made it.
    connect(anchor, &QObject::destroyed, dialog->m_overlay, &QWidget::close);
    // The button exists only when there is a download address; without one the focus is not set
    // here.
    if (dialog->m_updateNow)
        dialog->m_updateNow->setFocus(Qt::OtherFocusReason);
    return dialog;
}

void UpdateDialog::dismiss()
{
    // The pointer turns null once the layer is destroyed, so a late or repeated call does nothing.
    if (m_overlay)
        m_overlay->close();
}

UpdateDialog::UpdateDialog(const QString &currentVersion, const QString &latestVersion,
                           const QStringList &changes, const QString &downloadAddress)
    : m_downloadAddress(downloadAddress)
{
    setObjectName(QStringLiteral("UpdateDialog"));
    setAccessibleName(QStringLiteral("发现新版本"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 16);
    column->setSpacing(12);

    QLabel *badge = iconLabel(&LineIcons::update, &ThemeData::primaryText, 28, this);
    // A 28 pixel icon centred in a 52 pixel square leaves 12 pixels of tinted ground on every
    // side.
    badge->setFixedSize(52, 52);
    ThemeFollower::styleSheet(badge, [](const ThemeData &theme) {
        return QStringLiteral("background: %1; border-radius: 14px;").arg(css(AppTheme::withAlpha(theme.primary, 0.12)));
    });
    column->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel *title = themedLabel(QStringLiteral("发现新版本"), &ThemeData::bodyLarge, 18, QFont::Bold, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    auto *versions = new QWidget(this);
    tintedBox(versions, QStringLiteral("UpdateVersions"));
    auto *versionRow = new QHBoxLayout(versions);
    versionRow->setContentsMargins(16, 12, 16, 12);
    // Both version columns have stretch 1 and the arrow has none, so the columns share the spare
    // width evenly and the arrow stays between them.
    versionRow->addWidget(versionColumn(QStringLiteral("当前版本"), QStringLiteral("v") + currentVersion,
                                        &ThemeData::bodyLarge, versions),
                          1);
    versionRow->addWidget(iconLabel(&LineIcons::arrowRight, &ThemeData::hint, 20, versions));
    versionRow->addWidget(versionColumn(QStringLiteral("最新版本"), QStringLiteral("v") + latestVersion,
                                        &ThemeData::primaryText, versions),
                          1);
    column->addWidget(versions);

    // With no changes the heading, the list and the installation hint are all left out, and the
    // buttons follow the versions directly.
    if (!changes.isEmpty()) {
        column->addWidget(themedLabel(QStringLiteral("更新内容"), &ThemeData::hint, 13, QFont::Bold, this));
        auto *list = new QWidget(this);
        tintedBox(list, QStringLiteral("UpdateChanges"));
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(14, 10, 14, 10);
        lines->setSpacing(6);
        for (const QString &change : changes) {
            QLabel *line = themedLabel(QStringLiteral("· ") + change, &ThemeData::bodyLarge, 13,
                                       QFont::Normal, list);
            line->setWordWrap(true);
            lines->addWidget(line);
        }
        column->addWidget(list);
        const QString step = installStep();
        // The step is empty on systems other than macOS and Linux; the test avoids an empty label
        // that would still take up layout spacing.
        if (!step.isEmpty()) {
            QLabel *hint = themedLabel(step, &ThemeData::hint, 11, QFont::Normal, this);
            hint->setWordWrap(true);
            column->addWidget(hint);
        }
    }

    auto *actions = new QHBoxLayout;
    // The stretch takes the free width on the left and pushes the buttons to the right edge.
    actions->addStretch(1);
    auto *later = new QPushButton(QStringLiteral("稍后再说"), this);
    later->setObjectName(QStringLiteral("UpdateLater"));
    ThemeFollower::styleSheet(later, [](const ThemeData &theme) {
        return QStringLiteral("QPushButton { background: transparent; border: 2px solid transparent;"
                              " border-radius: 8px; color: %1; padding: 5px 10px; }")
                   .arg(css(theme.hint))
               + AppTheme::focusRule(QStringLiteral("QPushButton"), theme);
    });
    connect(later, &QPushButton::clicked, this, &UpdateDialog::dismiss);
    actions->addWidget(later);
    if (!m_downloadAddress.isEmpty()) {
        auto *update = new QPushButton(QStringLiteral("立即更新"), this);
        update->setObjectName(QStringLiteral("UpdateNow"));
        // The icon is drawn in a fixed colour that the style sheet cannot change, so it needs its
        // own redraw beside the rule for background and text.
        const auto paintIcon = [update] { update->setIcon(LineIcons::download(AppTheme::currentTheme().onPrimary)); };
        paintIcon();
        ThemeFollower::follow(update, paintIcon);
        // The padding handed to the focus rule, 5px 14px, is 2 pixels less on each side than the
        // 7px 16px at rest, which is room for a 2 pixel border without the button growing.
        ThemeFollower::styleSheet(update, [](const ThemeData &theme) {
            return QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                  " border-radius: 8px; padding: 7px 16px; }")
                       .arg(css(theme.primary), css(theme.onPrimary))
                + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("5px 14px"));
        });
        connect(update, &QPushButton::clicked, this, [this] {
            // The layer is told to close before the signal goes out, so receivers can open
            // something else over the window. The emit still uses this card, so closing the layer
            // must not delete it on the spot.
            const QString address = m_downloadAddress;
            dismiss();
            Q_EMIT updateRequested(address);
        });
        actions->addWidget(update);
        m_updateNow = update;
    }
    column->addLayout(actions);
}
