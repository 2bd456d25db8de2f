#pragma once

// The settings page of the workspace: every chart option as a labelled drop-down, the tolerances, the theme, the display sections and the cloud buttons.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

struct ChartOptions;
class CollapsibleSection;
class QComboBox;
class QLabel;
class QPushButton;
class ShenshaSettingsSection;
class StarColorsSection;

#include "workspace/chart_options.h"

#include <functional>

class SettingsPage : public QWidget
{
    Q_OBJECT

public:
    // The page edits the display options itself and reports the chart options picked; the two
    // tolerance fields are the workspace's own and only placed here.
    SettingsPage(ChartOptions &options, QWidget *dingxingField, QWidget *tongluoField,
                 std::function<SettingNames()> getCategories, QWidget *parent = nullptr);

    // Brings every row up to date with the options; the shensha grids are built again only
    // when `shenshaNames` changed.
    void refresh(const QString &themeKey, const QStringList &shenshaNames);

    // The drop-down of a settings key, "theme" or "xingju".
    QComboBox *dropDown(const QString &key) const { return m_dropDowns.value(key); }
    QLabel *dropDownLabel(const QString &key) const { return m_labels.value(key); }
    StarColorsSection *starColors() const { return m_starColors; }
    ShenshaSettingsSection *shensha() const { return m_shensha; }
    CollapsibleSection *starColorsSection() const { return m_starColorsSection; }
    CollapsibleSection *shenshaSection() const { return m_shenshaSection; }

Q_SIGNALS:
    void optionPicked(const QString &key, const QString &code);
    void themePicked(const QString &key);
    // A display option was replaced by an edited copy.
    void displayEdited();
    void uploadRequested();
    void downloadRequested();

private:
    QWidget *_dd(const QString &label, const QString &key);
    void fill(QComboBox *box, const QList<std::pair<QString, QString>> &items);

    ChartOptions &m_options;
    QHash<QString, QComboBox *> m_dropDowns;
    QHash<QString, QLabel *> m_labels;
    QList<QLabel *> m_hints;
    QLabel *m_title = nullptr;
    StarColorsSection *m_starColors = nullptr;
    ShenshaSettingsSection *m_shensha = nullptr;
    CollapsibleSection *m_starColorsSection = nullptr;
    CollapsibleSection *m_shenshaSection = nullptr;
    QList<QPushButton *> m_cloudButtons;
};
