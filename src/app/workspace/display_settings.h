#pragma once

// The two display sections of the settings page: planet and motion colours, and which shensha each layer shows in which category colour.

#include "workspace/chart_options.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class FlowLayout;

namespace DisplaySettings {

// The five category words; 其他 stands for no category.
const QStringList &categoryCycle();

// "#" and the upper-case hexadecimal ARGB value without its first two digits.
QString colourText(const QColor &colour);

// A planet's colour without a user entry: the muted text colour of the chart colours in force.
QColor _starDefaultColor(const ChartOptions &options, const QString &planet);
QColor _motionDefaultColor(const ChartOptions &options, const QString &word);

// The category after `category` when a name chip is tapped; a category from the backend's
// table that is none of the five goes to 其他.
QString nextCategory(const QString &category);

// Each edit below makes a new copy; the one it was made from stays as it was.
SettingColours withColour(const SettingColours &colours, const QString &key, const QColor &colour);
SettingNames withCategory(const SettingNames &assignment, const QString &name, const QString &category);
SettingNameSet toggled(const SettingNameSet &names, const QString &name);

// Applies the style sheet only when it differs from the one in place; true when it did. The page
// is refreshed with every chart update, and polishing a hundred chips each time is wasted work.
bool restyle(QWidget *widget, const QString &styleSheet);

// The colour dialog: a colour area, sliders and hexadecimal input, with 取消 and 确定. Yields
// the colour last picked (the starting one when untouched) on 确定, none otherwise.
QCoro::Task<std::optional<QColor>> pickColour(QWidget *parent, QString title, QColor start);

} // namespace DisplaySettings

// A header that shows or hides the section's body.
class CollapsibleSection : public QWidget
{
    Q_OBJECT

public:
    CollapsibleSection(const QString &title, QWidget *body, QWidget *parent = nullptr);
    QPushButton *header() const { return m_header; }

private:
    QPushButton *m_header;
    QWidget *m_body;
};

// "七政四余颜色设置": a colour per planet and per motion state.
class StarColorsSection : public QWidget
{
    Q_OBJECT

public:
    explicit StarColorsSection(ChartOptions &options, QWidget *parent = nullptr);
    void refresh();
    QPushButton *rowButton(const QString &planetOrWord) const { return m_rows.value(planetOrWord); }

    QCoro::Task<void> _showColorPicker(QString planet, QColor colour);
    QCoro::Task<void> _showMotionColorPicker(QString word, QColor colour);

Q_SIGNALS:
    // An option was replaced by an edited copy.
    void edited();

private:
    ChartOptions &m_options;
    QHash<QString, QPushButton *> m_rows;
    QList<QLabel *> m_hints;
};

// "神煞设置": the natal and flow-year name grids, the category colours and the name chips.
class ShenshaSettingsSection : public QWidget
{
    Q_OBJECT

public:
    // `getCategories` gives the category table that 还原默认 restores.
    ShenshaSettingsSection(ChartOptions &options, std::function<SettingNames()> getCategories,
                           QWidget *parent = nullptr);
    // Builds the grids and chips again only when the list of names changed; otherwise the
    // ticks and chips are brought up to date where they are.
    void refresh(const QStringList &names);

    QCheckBox *toggle(const QString &layer, const QString &name) const;
    QPushButton *nameChip(const QString &name) const { return m_nameChips.value(name); }
    QPushButton *categoryChip(const QString &category) const { return m_categoryChips.value(category); }

    QCoro::Task<void> _showColorPicker2(QString category, QColor colour,
                                        std::function<void(QColor)> onPicked);

Q_SIGNALS:
    void edited();

private:
    struct Grid
    {
        QString layer;
        FlowLayout *layout = nullptr;
        QHash<QString, QCheckBox *> boxes;
    };
    QWidget *_buildShenshaToggleSection(const QString &title, Grid &grid);
    QWidget *_buildShenshaColorSection();
    QPushButton *_buildShenshaColorChip(const QString &name);
    void rebuildNames();
    SettingNameSet &layerSet(const QString &layer);
    void pickCategoryColour(const QString &category);

    ChartOptions &m_options;
    std::function<SettingNames()> _getCategories;
    QStringList m_names;
    Grid m_natal;
    Grid m_liunian;
    QHash<QString, QPushButton *> m_categoryChips;
    QHash<QString, QPushButton *> m_nameChips;
    FlowLayout *m_chipFlow = nullptr;
    QList<QLabel *> m_hints;
    QList<QWidget *> m_grids;
};
