/*
 * Builds the settings page and keeps its drop-downs in step with the chart options. The
 * constructor creates the boxes empty through _dd(), so refresh() has to run before they show
 * anything, and again after the options or the theme change. A pick by the user is not applied
 * here: it goes out as a signal with the row's key and code. The texts, codes and selected values
 * come from SettingsOptions, and m_dropDowns and m_labels connect each key with its widgets.
 */
#include "workspace/settings_page.h"

#include "theme/app_theme.h"
#include "ui/panel_parts.h"
#include "ui/wheel_guard.h"
#include "workspace/display_settings.h"
#include "workspace/settings_options.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using PanelParts::css;

// `options` is kept by reference and read at each refresh(), so it must outlive the page. The two
// tolerance fields are made by the caller; placing them in the layout makes them children of the
// page's widgets.
SettingsPage::SettingsPage(ChartOptions &options, QWidget *dingxingField, QWidget *tongluoField,
                           std::function<SettingNames()> getCategories, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("SettingsPage"));
    QVBoxLayout *column = PanelParts::scrollingColumn(this, 10, QStringLiteral("设置"));
    const ThemeData &theme = AppTheme::currentTheme();

    m_title = PanelParts::textLabel(QStringLiteral("设置"), theme.bodyLarge, 18, QFont::Bold, this);
    column->addWidget(m_title);
    column->addWidget(_dd(QStringLiteral("主题"), QStringLiteral("theme")));
    for (const SettingsOptions::Row &row : SettingsOptions::rows())
        column->addWidget(_dd(row.label, row.key));

    // These two rows hold ready-made fields, so they do not go through _dd() and refresh() only
    // recolours their captions.
    for (const auto &[caption, field] : {std::pair{QStringLiteral("顶星容许±"), dingxingField},
                                         std::pair{QStringLiteral("同络容许±"), tongluoField}}) {
        auto *line = new QHBoxLayout;
        auto *label = PanelParts::textLabel(caption, theme.hint, 13, QFont::Normal, this);
        label->setFixedWidth(80);
        label->setBuddy(field);
        // Captions collected here are recoloured by refresh() when the theme changes.
        m_hints.append(label);
        line->addWidget(label);
        line->addWidget(field, 1);
        column->addLayout(line);
    }
    // Added apart from the loop over rows() so that 童限基数 comes after the tolerance fields.
    column->addWidget(_dd(SettingsOptions::childLimitRow().label, QStringLiteral("childLimit")));

    m_starColors = new StarColorsSection(options);
    m_shensha = new ShenshaSettingsSection(options, std::move(getCategories));
    connect(m_starColors, &StarColorsSection::edited, this, &SettingsPage::displayEdited);
    connect(m_shensha, &ShenshaSettingsSection::edited, this, &SettingsPage::displayEdited);
    m_shenshaSection = new CollapsibleSection(QStringLiteral("神煞设置"), m_shensha, this);
    m_starColorsSection = new CollapsibleSection(QStringLiteral("七政四余颜色设置"), m_starColors, this);
    column->addWidget(m_shenshaSection);
    column->addWidget(m_starColorsSection);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(theme.divider)));
    column->addWidget(line);
    auto *cloudCaption = PanelParts::textLabel(QStringLiteral("设置云同步"), theme.hint, 13,
                                               QFont::Normal, this);
    m_hints.append(cloudCaption);
    column->addWidget(cloudCaption);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The order counts: the connections below take button 0 as upload and button 1 as download.
    for (const QString &text : {QStringLiteral("保存配置"), QStringLiteral("下载配置")}) {
        auto *button = new QPushButton(text, this);
        button->setCursor(Qt::PointingHandCursor);
        m_cloudButtons.append(button);
        buttons->addWidget(button, 1);
    }
    connect(m_cloudButtons[0], &QPushButton::clicked, this, &SettingsPage::uploadRequested);
    connect(m_cloudButtons[1], &QPushButton::clicked, this, &SettingsPage::downloadRequested);
    column->addLayout(buttons);
    column->addStretch(1);
}

// Makes one captioned, still empty drop-down and registers it under `key`, by which refresh()
// later finds its items. The key must be unique, since a second box with the same key would
// replace the first in the maps.
QWidget *SettingsPage::_dd(const QString &label, const QString &key)
{
    auto *row = new QWidget(this);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *caption = PanelParts::textLabel(label, AppTheme::currentTheme().hint, 13, QFont::Normal, row);
    caption->setFixedWidth(80);
    auto *box = new QComboBox(row);
    WheelGuard::install(box);
    box->setAccessibleName(label);
    caption->setBuddy(box);
    line->addWidget(caption);
    line->addWidget(box, 1);
    m_dropDowns.insert(key, box);
    m_labels.insert(key, caption);
    m_hints.append(caption);
    // Only picks by the user count: the page's own updates start nothing.
    connect(box, &QComboBox::activated, this, [this, box, key](int index) {
        // The code travels as the item's data, so the handler depends neither on the list order
        // nor on the display text.
        const QString code = box->itemData(index).toString();
        if (key == QLatin1String("theme"))
            Q_EMIT themePicked(code);
        else
            Q_EMIT optionPicked(key, code);
    });
    return row;
}

// Replaces the items only when a code or text differs. clear() also drops the current selection,
// so the caller has to set the index afterwards, as refresh() does.
void SettingsPage::fill(QComboBox *box, const QList<std::pair<QString, QString>> &items)
{
    bool same = box->count() == items.size();
    // Comparing starts only when the counts agree, which keeps the index valid in both lists, and
    // stops at the first difference.
    for (int at = 0; same && at < items.size(); ++at)
        same = box->itemData(at).toString() == items[at].first && box->itemText(at) == items[at].second;
    if (same)
        return;
    box->clear();
    for (const auto &[code, text] : items)
        box->addItem(text, code);
}

// Brings colours, items, enabled states and selections up to date with the theme and m_options; it
// can be repeated freely, as fill() leaves unchanged lists alone.
void SettingsPage::refresh(const QString &themeKey, const QStringList &shenshaNames)
{
    const ThemeData &theme = AppTheme::currentTheme();
    for (QLabel *hint : m_hints)
        DisplaySettings::restyle(hint, QStringLiteral("color: %1;").arg(css(theme.hint)));
    DisplaySettings::restyle(m_title, QStringLiteral("color: %1;").arg(css(theme.bodyLarge)));
    const QString outlined = PanelParts::outlinedButtonStyle(theme);
    for (QPushButton *button : m_cloudButtons)
        DisplaySettings::restyle(button, outlined);

    for (auto it = m_dropDowns.begin(); it != m_dropDowns.end(); ++it) {
        const QString &key = it.key();
        QComboBox *box = it.value();
        // Holds back the box's signals for this pass of the loop, since refilling it and setting
        // its index would otherwise announce a change nobody made.
        const QSignalBlocker quiet(box);
        QString selected;
        if (key == QLatin1String("theme")) {
            fill(box, SettingsOptions::themeItems());
            selected = themeKey;
        } else {
            SettingsOptions::Row row;
            if (key == QLatin1String("xiuMethod")) {
                row = SettingsOptions::lodgeRow(m_options);
                // The caption switches between 黄道盘制 and 赤道盘制 with 星距, and the accessible name has
                // to follow it.
                m_labels.value(key)->setText(row.label);
                box->setAccessibleName(row.label);
            } else if (key == QLatin1String("childLimit")) {
                row = SettingsOptions::childLimitRow();
            } else {
                // Finds the fixed row by key; a key without a row leaves `row` empty and so
                // empties the box.
                for (const SettingsOptions::Row &candidate : SettingsOptions::rows()) {
                    if (candidate.key == key)
                        row = candidate;
                }
            }
            fill(box, row.items);
            // Set on every refresh because it depends on the chart type: the badge rows come back
            // once a lingfan chart is left.
            box->setEnabled(SettingsOptions::isEnabled(m_options, key));
            selected = SettingsOptions::selectedCode(m_options, key);
        }
        // A disabled row, or a value not in its list, shows nothing selected.
        box->setCurrentIndex(selected.isEmpty() ? -1 : box->findData(selected));
    }
    // The two sections do not belong to m_dropDowns, so they are told to update separately.
    m_starColors->refresh();
    m_shensha->refresh(shenshaNames);
}
