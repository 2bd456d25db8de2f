/*
 * Builds the panels that set star, motion and category colours and choose which names the two
 * layers, natal and liunian, show. A click replaces one of the shared collections in the chart
 * options with a changed copy and then emits edited(); colour clicks first wait for a dialog in a
 * detached coroutine. The edit handlers do not redraw rows or chips, which take their new look
 * when refresh() next runs. The name grids and name chips stay empty until refresh() receives a
 * list of names. Style sheets are compared before they are set, so repeated refreshes cost little.
 */
#include "workspace/display_settings.h"

#include "starchart/star_chart_theme.h"
#include "theme/app_theme.h"
#include "ui/checkable.h"
#include "ui/dialogs.h"
#include "ui/flow_layout.h"
#include "ui/panel_parts.h"
#include "utils/async.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

using PanelParts::css;

namespace DisplaySettings {

namespace {

// Gives both the order of the rows and the keys under which the star colours are stored.
const QStringList &planets()
{
    static const QStringList list{"日", "月", "金", "木", "水", "火", "土"};
    return list;
}

// Also tells the two kinds of row apart in StarColorsSection::refresh(), so a word here must not
// appear among the planets as well.
const QStringList &motionWords()
{
    static const QStringList list{"迟", "留", "伏", "逆", "速"};
    return list;
}

QIcon swatch(const QColor &colour, bool round, int side = 16)
{
    QPixmap pixmap(side, side);
    // A new pixmap has undefined content, so the corners outside the shape must be cleared first.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(AppTheme::withAlpha(AppTheme::currentTheme().onSurface, 0.3), 1));
    painter.setBrush(colour);
    // The insets keep the one-pixel outline inside the pixmap. With side 16 the square runs from
    // 0.5 to 15.5, so its pen covers 0 to 16; the circle runs from 1.5 to 14.5 and leaves a pixel
    // free around it.
    if (round)
        painter.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    else
        painter.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 3, 3);
    return QIcon(pixmap);
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(AppTheme::currentTheme().divider)));
    return line;
}

QPushButton *smallButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Contains the current theme's colours, so its text changes with the theme; restyle() relies on
// that to notice a switch.
QString flatRowStyle()
{
    const ThemeData &theme = AppTheme::currentTheme();
    return QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 4px;"
                          " padding: 4px 2px; text-align: left; color: %1; }")
               .arg(css(theme.bodyLarge))
           + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("2px 0px"));
}

} // namespace

// The order is the one in which clicks on a name chip step through the categories. The first entry
// is also where nextCategory() sends an unknown category.
const QStringList &categoryCycle()
{
    static const QStringList cycle{"其他", "吉神", "凶煞", "平平", "重复"};
    return cycle;
}

QString colourText(const QColor &colour)
{
    // The mask drops the alpha byte and the padding keeps six digits: red 0, green 174, blue 239
    // gives "#00AEEF". Two colours that differ only in alpha give the same text.
    return QLatin1Char('#')
           + QStringLiteral("%1").arg(colour.rgba() & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

QColor _starDefaultColor(const ChartOptions &options, const QString &planet)
{
    // A colour the user has stored wins; without one the result comes from the current chart theme
    // and so changes with it.
    if (options.starColors->contains(planet))
        return options.starColors->value(planet);
    return painterThemeFor(AppTheme::currentChartColors()).textMuted;
}

QColor _motionDefaultColor(const ChartOptions &options, const QString &word)
{
    if (options.motionColors->contains(word))
        return options.motionColors->value(word);
    // These defaults are fixed and do not follow the theme, unlike the star default. A word
    // missing from the table gets the grey below.
    static const QHash<QString, QRgb> defaults{
        {"迟", 0xFF00AEEF}, {"留", 0xFFBF5AF2}, {"伏", 0xFFFF6D00}, {"逆", 0xFFFF453A}, {"速", 0xFF00C853},
    };
    return QColor::fromRgba(defaults.value(word, 0xFF8E8E93));
}

QString nextCategory(const QString &category)
{
    const QStringList &cycle = categoryCycle();
    const qsizetype at = cycle.indexOf(category);
    if (at < 0)
        return cycle.first();
    // The remainder closes the cycle: from 重复 at index 4, (4 + 1) % 5 is 0, which is 其他.
    return cycle[(at + 1) % cycle.size()];
}

// Leaves the given collection untouched and returns a new one, so whoever still holds the old
// pointer keeps seeing the old colours. The pointer is dereferenced at once and must not be null;
// the two functions below follow the same rule.
SettingColours withColour(const SettingColours &colours, const QString &key, const QColor &colour)
{
    OrderedColours copy = *colours;
    copy.set(key, colour);
    return std::make_shared<const OrderedColours>(std::move(copy));
}

SettingNames withCategory(const SettingNames &assignment, const QString &name, const QString &category)
{
    OrderedNames copy = *assignment;
    copy.set(name, category);
    return std::make_shared<const OrderedNames>(std::move(copy));
}

// Removes the name if the set has it and adds it if not, so applying it twice restores the same
// members.
SettingNameSet toggled(const SettingNameSet &names, const QString &name)
{
    OrderedNameSet copy = *names;
    if (copy.contains(name))
        copy.remove(name);
    else
        copy.add(name);
    return std::make_shared<const OrderedNameSet>(std::move(copy));
}

// The return value tells the caller whether the look changed, which refresh() uses to decide
// whether an icon needs redrawing. Skipping an equal sheet spares Qt from styling the widget
// again.
bool restyle(QWidget *widget, const QString &styleSheet)
{
    if (widget->styleSheet() == styleSheet)
        return false;
    widget->setStyleSheet(styleSheet);
    return true;
}

// Suspends until the dialog closes and gives no value unless it was accepted. Title and start
// colour are passed by value, so they stay valid during the wait.
QCoro::Task<std::optional<QColor>> pickColour(QWidget *parent, QString title, QColor start)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("ColourDialog"));
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(20, 16, 20, 12);
    auto *heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setBold(true);
    font.setPixelSize(16);
    heading->setFont(font);
    column->addWidget(heading);

    // The toolkit's picker as a plain widget: its area, sliders and hex field, our buttons.
    auto *picker = new QColorDialog(start, dialog);
    picker->setObjectName(QStringLiteral("ColourPicker"));
    // Qt::Widget turns the picker from a window of its own into a child placed in the column. The
    // non-native option is needed too, as a system dialog could not be embedded.
    picker->setWindowFlags(Qt::Widget);
    picker->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    column->addWidget(picker);

    // Starts as the given colour, so confirming without a change returns that colour. It lives on
    // the heap and is freed with the dialog, because the handlers that use it last as long as the
    // dialog does.
    auto *remembered = new QColor(start);
    QObject::connect(picker, &QColorDialog::currentColorChanged, dialog,
                     [remembered](const QColor &colour) { *remembered = colour; });
    QObject::connect(dialog, &QObject::destroyed, [remembered] { delete remembered; });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("取消"), dialog);
    cancel->setFlat(true);
    auto *confirm = new QPushButton(QStringLiteral("确定"), dialog);
    confirm->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // The colour is read before the dialog goes: it is deleted after it has closed.
    std::optional<QColor> picked;
    // Copies the colour into the coroutine's own variable at the moment of acceptance, since
    // `remembered` may already be freed when the wait below ends.
    QObject::connect(dialog, &QDialog::accepted, dialog, [&picked, remembered] { picked = *remembered; });
    const int result = co_await openDialog(dialog);
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    co_return picked;
}

} // namespace DisplaySettings

using namespace DisplaySettings;

// Takes the body as its child, so the body is destroyed with the section, and starts closed:
// header unchecked, body hidden, arrow to the right.
CollapsibleSection::CollapsibleSection(const QString &title, QWidget *body, QWidget *parent)
    : QWidget(parent)
    , m_header(new QPushButton(title, this))
    , m_body(body)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_header->setCheckable(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 6px;"
                       " padding: 8px 4px; text-align: left; font-weight: bold; color: %1; }")
            .arg(css(AppTheme::currentTheme().bodyLarge))
        + AppTheme::focusRule(QStringLiteral("QPushButton"), AppTheme::currentTheme(), QStringLiteral("6px 2px")));
    const auto arrow = [this](bool open) {
        m_header->setIcon(style()->standardIcon(open ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight));
    };
    arrow(false);
    column->addWidget(m_header);
    body->setParent(this);
    body->setVisible(false);
    column->addWidget(body);
    // The header's checked state alone decides; body and arrow change together here, so they
    // cannot disagree.
    Checkable::follow(m_header, this, [this, arrow](bool open) {
        m_body->setVisible(open);
        arrow(open);
    });
}

StarColorsSection::StarColorsSection(ChartOptions &options, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(2);
    // Rows are made without text or icon, which refresh() fills in. The key identifies the row,
    // and `motion` selects the collection that a click edits.
    const auto addRow = [this, column](const QString &key, bool motion) {
        auto *row = new QPushButton(this);
        row->setCursor(Qt::PointingHandCursor);
        m_rows.insert(key, row);
        column->addWidget(row);
        // The colour is looked up at the click, so the dialog opens on the current one. Running
        // detached lets the handler return while the dialog is still open.
        connect(row, &QPushButton::clicked, this, [this, key, motion] {
            if (motion)
                Async::runDetached(_showMotionColorPicker(key, _motionDefaultColor(m_options, key)));
            else
                Async::runDetached(_showColorPicker(key, _starDefaultColor(m_options, key)));
        });
    };
    for (const QString &planet : planets())
        addRow(planet, false);
    const ThemeData &theme = AppTheme::currentTheme();
    auto *note = PanelParts::textLabel(QStringLiteral("炁同木、计同土、罗同火、孛同水"), theme.hint, 12,
                                       QFont::Normal, this);
    // Kept so that refresh() can recolour the label when the theme changes.
    m_hints.append(note);
    column->addWidget(note);
    column->addSpacing(6);
    column->addWidget(divider(this));
    auto *caption = PanelParts::textLabel(QStringLiteral("迟留伏逆速颜色设置"), theme.hint, 13,
                                          QFont::Normal, this);
    m_hints.append(caption);
    column->addWidget(caption);
    for (const QString &word : motionWords())
        addRow(word, true);
    column->addSpacing(6);
    auto *reset = new QPushButton(QStringLiteral("还原默认"), this);
    reset->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 12px; }"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // Empty collections are enough for a reset, because both default functions fall back to
        // their own colour when a key is missing.
        m_options.starColors = std::make_shared<const OrderedColours>();
        m_options.motionColors = std::make_shared<const OrderedColours>();
        Q_EMIT edited();
    });
    column->addWidget(reset);
    refresh();
}

void StarColorsSection::refresh()
{
    // Planet and motion rows share one map, so each row's kind is worked out again from its key.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const bool motion = motionWords().contains(it.key());
        const QColor colour = motion ? _motionDefaultColor(m_options, it.key())
                                     : _starDefaultColor(m_options, it.key());
        const QString text = it.key() + QStringLiteral("    ") + colourText(colour);
        // restyle() stands first so that it always runs. A new sheet means a new theme, whose
        // outline colour the swatch uses; a new text means a new colour. Either one calls for a
        // new icon.
        if (restyle(it.value(), flatRowStyle()) || it.value()->text() != text) {
            it.value()->setIcon(swatch(colour, false, 18));
            it.value()->setText(text);
            it.value()->setAccessibleName(it.key() + QLatin1Char(' ') + colourText(colour));
        }
    }
    for (QLabel *hint : m_hints)
        restyle(hint, QStringLiteral("color: %1;").arg(css(AppTheme::currentTheme().hint)));
}

QCoro::Task<void> StarColorsSection::_showColorPicker(QString planet, QColor colour)
{
    // The section may be destroyed while the dialog is open, so after the wait nothing of it may
    // be touched until this pointer has been tested.
    QPointer<StarColorsSection> self(this);
    const QString title = QStringLiteral("选择 ") + planet + QStringLiteral(" 颜色");
    const std::optional<QColor> picked = co_await pickColour(this, title, colour);
    if (!self || !picked)
        co_return;
    // The collection is read after the wait, so an edit made in the meantime is kept and only this
    // planet's entry changes.
    m_options.starColors = withColour(m_options.starColors, planet, *picked);
    Q_EMIT edited();
}

// Follows the same steps as the star version but writes to the motion colours; the test of `self`
// is needed here for the same reason.
QCoro::Task<void> StarColorsSection::_showMotionColorPicker(QString word, QColor colour)
{
    QPointer<StarColorsSection> self(this);
    const QString title = QStringLiteral("选择 ") + word + QStringLiteral(" 颜色");
    const std::optional<QColor> picked = co_await pickColour(this, title, colour);
    if (!self || !picked)
        co_return;
    m_options.motionColors = withColour(m_options.motionColors, word, *picked);
    Q_EMIT edited();
}

ShenshaSettingsSection::ShenshaSettingsSection(ChartOptions &options,
                                               std::function<SettingNames()> getCategories,
                                               QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , _getCategories(std::move(getCategories))
{
    // The layer names choose the set that each grid edits. layerSet() compares with "natal" and
    // treats any other text as the yearly layer, so the spelling here matters.
    m_natal.layer = QStringLiteral("natal");
    m_liunian.layer = QStringLiteral("liunian");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 0, 4, 4);
    column->setSpacing(8);
    column->addWidget(_buildShenshaToggleSection(QStringLiteral("本命神煞显示"), m_natal));
    column->addWidget(divider(this));
    column->addWidget(_buildShenshaToggleSection(QStringLiteral("流年神煞显示"), m_liunian));
    column->addWidget(divider(this));
    column->addWidget(_buildShenshaColorSection());
}

QWidget *ShenshaSettingsSection::_buildShenshaToggleSection(const QString &title, Grid &grid)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    auto *caption = PanelParts::textLabel(title, AppTheme::currentTheme().bodyLarge, 13, QFont::Bold, box);
    header->addWidget(caption, 1);
    QPushButton *all = smallButton(QStringLiteral("全选"), box);
    QPushButton *none = smallButton(QStringLiteral("清空"), box);
    all->setAccessibleName(title + QStringLiteral(" 全选"));
    none->setAccessibleName(title + QStringLiteral(" 清空"));
    header->addWidget(all);
    header->addWidget(none);
    column->addLayout(header);
    auto *cells = new QWidget(box);
    // As many columns as the panel's width holds: a fixed count would widen the page past it.
    grid.layout = new FlowLayout(cells, 4, 2);
    grid.layout->setColumns(true);
    // Collected so that refresh() can restyle the check boxes of both grids through their
    // container.
    m_grids.append(cells);
    column->addWidget(cells);
    // The handlers below outlive this call. The pointer stays valid for them because both grids
    // passed in are members of the section.
    Grid *target = &grid;
    connect(all, &QPushButton::clicked, this, [this, target] {
        // Uses the names known at the click, not those from when the button was built. The set is
        // replaced whole, so an enabled name that is no longer listed drops out.
        layerSet(target->layer) = std::make_shared<const OrderedNameSet>(m_names);
        Q_EMIT edited();
    });
    connect(none, &QPushButton::clicked, this, [this, target] {
        layerSet(target->layer) = std::make_shared<const OrderedNameSet>();
        Q_EMIT edited();
    });
    return box;
}

QWidget *ShenshaSettingsSection::_buildShenshaColorSection()
{
    const ThemeData &theme = AppTheme::currentTheme();
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto *caption = PanelParts::textLabel(QStringLiteral("颜色设置"), theme.bodyLarge, 13, QFont::Bold, box);
    column->addWidget(caption);

    auto *chipsBox = new QWidget(box);
    auto *chips = new FlowLayout(chipsBox, 6, 6);
    // This is the display order and differs from the click order in categoryCycle(): 其他 stands
    // last here.
    for (const QString &category : {QStringLiteral("吉神"), QStringLiteral("凶煞"), QStringLiteral("平平"),
                                    QStringLiteral("重复"), QStringLiteral("其他")}) {
        auto *chip = new QPushButton(category, chipsBox);
        chip->setCursor(Qt::PointingHandCursor);
        m_categoryChips.insert(category, chip);
        chips->addWidget(chip);
        // 其他 has no colour to choose, as refresh() always draws it in grey, so its chip only
        // serves as a legend.
        if (category != QStringLiteral("其他"))
            connect(chip, &QPushButton::clicked, this, [this, category] { pickCategoryColour(category); });
    }
    column->addWidget(chipsBox);

    QPushButton *reset = smallButton(QStringLiteral("还原默认"), box);
    reset->setAccessibleName(QStringLiteral("颜色设置 还原默认"));
    connect(reset, &QPushButton::clicked, this, [this] {
        // A reset restores the four colours and also the category of each name, so changes made by
        // clicking name chips are undone too. 其他 gets no entry, which leaves it grey.
        m_options.shenshaCategoryColors = std::make_shared<const OrderedColours>(OrderedColours{
            {QStringLiteral("吉神"), QColor::fromRgba(0xFF4ECB71)},
            {QStringLiteral("凶煞"), QColor::fromRgba(0xFFFF6B6B)},
            {QStringLiteral("平平"), QColor::fromRgba(0xFFC0C0C0)},
            {QStringLiteral("重复"), QColor::fromRgba(0xFFFFA500)},
        });
        // Asked at the click, so the reset uses the assignment the supplier gives at that time.
        m_options.shenshaCategoryAssignment = _getCategories();
        Q_EMIT edited();
    });
    auto *resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    column->addLayout(resetRow);

    auto *scroll = new QScrollArea(box);
    scroll->setFixedHeight(300);
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the viewport, which makes the chips wrap; with the
    // horizontal bar off, the list grows only downwards.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *area = new QWidget(scroll);
    area->setAutoFillBackground(false);
    m_chipFlow = new FlowLayout(area, 4, 4);
    scroll->setWidget(area);
    column->addWidget(scroll);
    return box;
}

void ShenshaSettingsSection::pickCategoryColour(const QString &category)
{
    // A category without a colour opens the dialog on the same grey that refresh() shows for it.
    const QColor colour = m_options.shenshaCategoryColors->value(
        category, AppTheme::withAlpha(AppTheme::currentTheme().onSurface, 0.4));
    // Captures the section, so it may run only while the section exists; _showColorPicker2() tests
    // that before calling it.
    std::function<void(QColor)> store = [this, category](QColor picked) {
        m_options.shenshaCategoryColors = withColour(m_options.shenshaCategoryColors, category, picked);
        Q_EMIT edited();
    };
    Async::runDetached(_showColorPicker2(category, colour, std::move(store)));
}

QCoro::Task<void> ShenshaSettingsSection::_showColorPicker2(QString category, QColor colour,
                                                            std::function<void(QColor)> onPicked)
{
    QPointer<ShenshaSettingsSection> self(this);
    const QString title = category + QStringLiteral(" - 选择颜色");
    const std::optional<QColor> picked = co_await pickColour(this, title, colour);
    // Covers both a section destroyed during the wait and a cancelled dialog; in either case the
    // callback is dropped without being run.
    if (!self || !picked)
        co_return;
    onPicked(*picked);
}

QPushButton *ShenshaSettingsSection::_buildShenshaColorChip(const QString &name)
{
    // Created without a parent; rebuildNames() puts it into the flow and records it by name.
    auto *chip = new QPushButton(name);
    chip->setCursor(Qt::PointingHandCursor);
    connect(chip, &QPushButton::clicked, this, [this, name] {
        // Read at each click, with 其他 for a name that has no entry, so the first click on such a
        // name moves it to 吉神. After a full cycle the name is stored as 其他 and not removed.
        const QString current = m_options.shenshaCategoryAssignment->value(name, QStringLiteral("其他"));
        m_options.shenshaCategoryAssignment =
            withCategory(m_options.shenshaCategoryAssignment, name, nextCategory(current));
        Q_EMIT edited();
    });
    return chip;
}

// Returns a reference to the option itself, so that callers can put a new set in its place as well
// as read it.
SettingNameSet &ShenshaSettingsSection::layerSet(const QString &layer)
{
    return layer == QLatin1String("natal") ? m_options.enabledNatalShensha
                                           : m_options.enabledLiunianShensha;
}

QCheckBox *ShenshaSettingsSection::toggle(const QString &layer, const QString &name) const
{
    // Gives null for a name without a box, which includes every name before the first refresh()
    // with names.
    return (layer == QLatin1String("natal") ? m_natal : m_liunian).boxes.value(name);
}

void ShenshaSettingsSection::rebuildNames()
{
    for (Grid *grid : {&m_natal, &m_liunian}) {
        // The map only holds pointers, so the boxes are deleted before it is cleared; clearing
        // alone would leave them on the panel.
        qDeleteAll(grid->boxes);
        grid->boxes.clear();
        QWidget *cells = grid->layout->parentWidget();
        for (const QString &name : std::as_const(m_names)) {
            auto *box = new QCheckBox(name, cells);
            box->setCursor(Qt::PointingHandCursor);
            grid->layout->addWidget(box);
            grid->boxes.insert(name, box);
            // Copied so that the functions below hold their own text and do not depend on the loop
            // variable.
            const QString layer = grid->layer;
            // The box shows what the options say. The change handler ignores the new checked value
            // and flips the name in the stored set, so the set stays the authority.
            Checkable::bind(
                box, this, [this, layer, name] { return layerSet(layer)->contains(name); },
                [this, layer, name](bool) {
                    layerSet(layer) = toggled(layerSet(layer), name);
                    Q_EMIT edited();
                });
        }
    }
    // The chips are rebuilt along with the boxes, because both are keyed by the same list of
    // names.
    qDeleteAll(m_nameChips);
    m_nameChips.clear();
    for (const QString &name : m_names) {
        QPushButton *chip = _buildShenshaColorChip(name);
        m_chipFlow->addWidget(chip);
        m_nameChips.insert(name, chip);
    }
}

void ShenshaSettingsSection::refresh(const QStringList &names)
{
    // Widgets are recreated only for a changed list or when the number of chips does not match; an
    // ordinary edit keeps them and updates them below. Names should be unique, since boxes and
    // chips are stored by name.
    if (names != m_names || m_nameChips.size() != names.size()) {
        m_names = names;
        rebuildNames();
    }
    const ThemeData &theme = AppTheme::currentTheme();
    for (QWidget *cells : m_grids) {
        restyle(cells, QStringLiteral("QCheckBox { color: %1; } QCheckBox:checked { color: %2; }")
                           .arg(css(theme.hint), css(theme.primary)));
    }
    for (Grid *grid : {&m_natal, &m_liunian}) {
        const SettingNameSet &set = layerSet(grid->layer);
        // Brings in changes that did not come from the box itself, such as selecting or clearing a
        // whole layer.
        for (auto it = grid->boxes.begin(); it != grid->boxes.end(); ++it)
            it.value()->setChecked(set->contains(it.key()));
    }

    const QColor grey = AppTheme::withAlpha(theme.onSurface, 0.4);
    // One colour makes the whole chip: 12 percent opacity for the fill and 60 percent for the
    // border, with the theme's text colour on top.
    const auto chipStyle = [&theme](const QColor &colour) {
        return QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 12px;"
                              " padding: 3px 8px; color: %3; }")
                   .arg(css(AppTheme::withAlpha(colour, 0.12)), css(AppTheme::withAlpha(colour, 0.6)),
                        css(theme.bodyLarge))
               + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("2px 7px"));
    };
    for (auto it = m_categoryChips.begin(); it != m_categoryChips.end(); ++it) {
        const bool other = it.key() == QStringLiteral("其他");
        // A category left without a colour shows grey, as its name chips do.
        const QColor colour = other ? AppTheme::withAlpha(theme.onSurface, 0.5)
                                    : m_options.shenshaCategoryColors->value(it.key(), grey);
        // The sheet contains the colour, so an unchanged sheet means the icon still matches and
        // need not be drawn again.
        if (restyle(it.value(), chipStyle(colour)))
            it.value()->setIcon(swatch(colour, true, 12));
    }
    for (auto it = m_nameChips.begin(); it != m_nameChips.end(); ++it) {
        const QString category = m_options.shenshaCategoryAssignment->value(it.key(), QStringLiteral("其他"));
        // 其他 is tested before the lookup, so its names stay grey even if the colours hold an entry
        // for it.
        const QColor colour = category == QStringLiteral("其他")
                                  ? grey
                                  : m_options.shenshaCategoryColors->value(category, grey);
        if (restyle(it.value(), chipStyle(colour)))
            it.value()->setIcon(swatch(colour, true, 10));
        // Set on every pass, outside the test above: moving between two categories of the same
        // colour leaves the sheet unchanged but must still alter the spoken category.
        it.value()->setAccessibleName(it.key() + QLatin1Char(' ') + category);
    }
}
