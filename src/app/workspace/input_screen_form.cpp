/*
 * Builds the birth-data page and carries the user's edits from it into the screen's state. The
 * widgets are created once and wired to handlers; a handler writes m_state first and then, where
 * the form must follow, calls refresh, which reads the state back into the widgets through
 * refreshForm. The three coordinate texts pass through CoordinateInput both when they are marked
 * and when they are stored, so an edit that gets the error look leaves the stored number alone.
 * The date, reverse-search and place sheets run as detached coroutines and answer through
 * callbacks that first check whether the screen still exists.
 */
#include "workspace/input_screen.h"
#include "workspace/input_screen_parts.h"

#include "chart/chart_provider.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/checkable.h"
#include "ui/panel_parts.h"
#include "utils/clock.h"
#include "workspace/coordinate_input.h"
#include "workspace/date_time_sheet.h"
#include "workspace/place_sheet.h"
#include "workspace/bazi_reverse_dialog.h"
#include "utils/async.h"
#include "panels/report_format.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

using PanelParts::css;


namespace {

// The padding handed to the focus rule is one pixel smaller on each side than the normal 10px
// 12px, so a focus border one pixel thicker leaves the text where it was.
QString boxStyle(const ThemeData &theme, const QColor &border, const QColor &text)
{
    return QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; border-radius: 8px;"
                          " background: transparent; border: 1px solid %1; color: %2; }")
               .arg(css(border), css(text))
           + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("9px 11px"));
}

// Checkable alone does not make two segments exclude each other; the QButtonGroup in
// _buildInputForm does that.
QToolButton *segment(const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// setText emits no textEdited, so the handlers wired in _numField stay silent and the marks have
// to be brought up to date by the explicit call at the end. The fields show four decimals while
// m_state keeps the number it was given.
void InputScreen::setCoordinateTexts()
{
    _lonController->setText(VudezidReport::fixedDecimals(m_state._lon, 4));
    _latController->setText(VudezidReport::fixedDecimals(m_state._lat, 4));
    _tzController->setText(InputScreenState::_fmtTz(m_state._tz));
    markCoordinateFields();
}

namespace {

using CoordinateInput::Kind;

// Ties each field to the kind of number it is read as. The order matters to unreadableCoordinate,
// which reports the first bad field.
std::array<std::pair<QLineEdit *, Kind>, 3> coordinateFields(QLineEdit *lon, QLineEdit *lat, QLineEdit *tz)
{
    return {std::pair{lon, Kind::longitude}, std::pair{lat, Kind::latitude}, std::pair{tz, Kind::offset}};
}

} // namespace

// Reads the texts rather than m_state, because the state still holds the last readable number
// after a bad edit. If longitude and offset are both unreadable, only the longitude's expectation
// comes back; nullopt means that all three can be read.
std::optional<QString> InputScreen::unreadableCoordinate() const
{
    for (const auto &[field, kind] : coordinateFields(_lonController, _latController, _tzController)) {
        if (!CoordinateInput::read(field->text(), kind))
            return CoordinateInput::expectation(kind);
    }
    return std::nullopt;
}

// A readable field gets an empty style, tooltip and description, which removes what an earlier
// unreadable text had left there.
void InputScreen::markCoordinateFields()
{
    const ThemeData &theme = AppTheme::currentTheme();
    for (const auto &[field, kind] : coordinateFields(_lonController, _latController, _tzController)) {
        const bool unreadable = !CoordinateInput::read(field->text(), kind);
        const QString expected = unreadable ? CoordinateInput::expectation(kind) : QString();
        const QString look = unreadable ? QStringLiteral("QLineEdit { border: 1px solid %1; color: %1; }")
                                              .arg(css(theme.error))
                                        : QString();
        // Every refresh passes here: an unchanged look is not set again.
        if (field->styleSheet() != look)
            field->setStyleSheet(look);
        field->setToolTip(expected);
        field->setAccessibleDescription(expected);
    }
}

// Adding the field to the layout moves it into the returned box, which has no parent until the
// caller puts it in a layout. Each call connects onEdited once more, so a field must be wrapped
// only once or a single edit would run its handler twice. The settings page uses this for its
// tolerance fields too.
QWidget *InputScreen::_numField(const QString &label, QLineEdit *field,
                                const std::function<void(const QString &)> &onEdited)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(
        PanelParts::textLabel(label, AppTheme::currentTheme().fieldLabel, 11, QFont::Normal, box));
    QFont font = field->font();
    font.setPixelSize(13);
    field->setFont(font);
    // This only suggests a keyboard layout to input methods and rejects nothing; the edit handlers
    // still have to check the text.
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The label above is no buddy a screen reader follows: the field carries its text.
    field->setAccessibleName(label);
    column->addWidget(field);
    // Only the user's edits count: texts the screen writes itself start nothing.
    connect(field, &QLineEdit::textEdited, this, onEdited);
    return box;
}

// Leaves the state-dependent texts, checks and visibility unset, so refreshForm has to follow, as
// it does in buildPageOnce. The line edits are members that exist before the page does; the other
// handles go into a new FormParts.
QWidget *InputScreen::_buildInputForm()
{
    const ThemeData &theme = AppTheme::currentTheme();
    m_form = std::make_unique<FormParts>();
    FormParts &f = *m_form;

    auto *page = new QWidget;
    QVBoxLayout *column = PanelParts::scrollingColumn(page, 12, QStringLiteral("出生信息"));

    // Name, with the gender selector inside its right end.
    _nameController->setPlaceholderText(QStringLiteral("姓名"));
    _nameController->setAccessibleName(_nameController->placeholderText());
    f.genderSelector = new QWidget(_nameController);
    // A layout on the field keeps the selector at its right end whatever the field's width.
    auto *inField = new QHBoxLayout(_nameController);
    inField->setContentsMargins(0, 3, 4, 3);
    inField->addStretch(1);
    inField->addWidget(f.genderSelector);
    auto *segments = new QHBoxLayout(f.genderSelector);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    f.male = segment(QStringLiteral("男"), f.genderSelector);
    f.female = segment(QStringLiteral("女"), f.genderSelector);
    // The ids are the contract with bindChoice below: 0 is the male button and 1 the female one,
    // both in the getter's answer and in the id the setter receives.
    auto *group = new QButtonGroup(f.genderSelector);
    group->addButton(f.male, 0);
    group->addButton(f.female, 1);
    segments->addWidget(f.male);
    segments->addWidget(f.female);
    // The 6 is the top and bottom margin of 3 given to inField, so a selector 24 pixels high makes
    // the field at least 30 high and is not cut off.
    _nameController->setMinimumHeight(f.genderSelector->sizeHint().height() + 6);
    f.genderSelector->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid %1; padding: 2px 10px; color: %2;"
                       " background: transparent; }"
                       "QToolButton:checked { background: %3; color: %4; border-color: %3; }")
            .arg(css(theme.divider), css(theme.hint), css(theme.primary), css(theme.onPrimary))
        + AppTheme::focusRule(QStringLiteral("QToolButton"), theme, QStringLiteral("1px 9px")));
    // The state stores the button's text, not its id. The getter compares with the female text
    // only, so any other value, an empty one included, counts as 0.
    Checkable::bindChoice(
        group, this, [this] { return m_state._gender == m_form->female->text() ? 1 : 0; },
        [this, group](int id) {
            m_state._gender = group->button(id)->text();
            refresh();
        });
    column->addWidget(_nameController);

    f.dateBox = new QPushButton(page);
    f.dateBox->setCursor(Qt::PointingHandCursor);
    f.dateBox->setStyleSheet(boxStyle(theme, theme.fieldOutline, theme.bodyLarge));
    connect(f.dateBox, &QPushButton::clicked, this, [this] { Async::runDetached(openDateSheet()); });
    column->addWidget(f.dateBox);

    auto *optionsRow = new QHBoxLayout;
    f.trueSolarTime = new QCheckBox(QStringLiteral("使用真太阳时"), page);
    f.trueSolarTime->setToolTip(
        QStringLiteral("根据出生地经度换算真太阳时，使排盘更贴近当地实际天象"));
    Checkable::bind(
        f.trueSolarTime, this, [this] { return m_state.useTrueSolarTime; },
        [this](bool checked) {
            m_state.useTrueSolarTime = checked;
            refresh();
        });
    auto *reverse = new QPushButton(QStringLiteral("八字反推"), page);
    reverse->setStyleSheet(PanelParts::outlinedButtonStyle(theme));
    connect(reverse, &QPushButton::clicked, this, [this] { Async::runDetached(openReverseSearch()); });
    optionsRow->addWidget(f.trueSolarTime);
    optionsRow->addStretch(1);
    optionsRow->addWidget(reverse);
    column->addLayout(optionsRow);

    f.placeBox = new QPushButton(page);
    f.placeBox->setCursor(Qt::PointingHandCursor);
    connect(f.placeBox, &QPushButton::clicked, this, &InputScreen::openPlaceSheet);
    column->addWidget(f.placeBox);
    f.fallbackWarning = PanelParts::textLabel(
        QStringLiteral("该案例未记录精确坐标，已临时使用北京坐标，结果仅供参考"), theme.error, 11,
        QFont::Normal, page);
    f.fallbackWarning->setWordWrap(true);
    column->addWidget(f.fallbackWarning);

    auto *coordinates = new QHBoxLayout;
    coordinates->setSpacing(8);
    coordinates->addWidget(_numField(QStringLiteral("经度"), _lonController,
                                     [this](const QString &text) { onLonEdited(text); }),
                           2);
    coordinates->addWidget(_numField(QStringLiteral("纬度"), _latController,
                                     [this](const QString &text) { onLatEdited(text); }),
                           2);
    coordinates->addWidget(_numField(QStringLiteral("时区"), _tzController,
                                     [this](const QString &text) { onTzEdited(text); }),
                           1);
    column->addLayout(coordinates);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    f.calculateButton = new BusyButton(QStringLiteral("排盘"), Qt::white, page);
    f.calculateButton->setMinimumHeight(38);
    f.calculateButton->setStyleSheet(
        QStringLiteral("QPushButton { padding: 8px 12px; }")
        + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("6px 10px")));
    connect(f.calculateButton, &QPushButton::clicked, this,
            [this] { Async::runDetached(_calculate()); });
    f.saveButton = new BusyButton(QStringLiteral("保存"), theme.primary, page);
    f.saveButton->setMinimumHeight(38);
    f.saveButton->setStyleSheet(PanelParts::outlinedButtonStyle(theme));
    connect(f.saveButton, &QPushButton::clicked, this,
            [this] { Async::runDetached(_saveToArchive()); });
    actions->addWidget(f.calculateButton, 3);
    actions->addWidget(f.saveButton, 1);
    column->addLayout(actions);
    column->addStretch(1);
    return page;
}

// Can be called before the birth page has been built; without m_form there is nothing to update.
void InputScreen::refreshForm()
{
    if (!m_form)
        return;
    const ThemeData &theme = AppTheme::currentTheme();
    FormParts &f = *m_form;

    f.genderSelector->setVisible(!m_state.isLingfan());
    // In an exclusive group Qt ignores unchecking the button that is currently checked. When the
    // state turns to female, the first call therefore has no effect and the second one moves the
    // check.
    f.male->setChecked(m_state._gender == f.male->text());
    f.female->setChecked(m_state._gender == f.female->text());
    // Keeps a long name from running under the selector: a selector 80 pixels wide gives a right
    // margin of 84, the extra 4 matching the right margin of its layout. Without the selector the
    // whole width is free for text.
    _nameController->setTextMargins(
        0, 0, m_state.isLingfan() ? 0 : f.genderSelector->sizeHint().width() + 4, 0);

    f.dateBox->setText(m_state.dateBoxText());
    f.trueSolarTime->setChecked(m_state.useTrueSolarTime);

    // An empty city counts as no place chosen, whatever the coordinates are; the box then shows
    // the prompt in the error colour.
    const bool noPlace = m_state._city.isEmpty();
    f.placeBox->setText(noPlace ? QStringLiteral("请选择出生地") : m_state.placeText());
    f.placeBox->setStyleSheet(noPlace ? boxStyle(theme, theme.error, theme.error)
                                      : boxStyle(theme, theme.fieldOutline, theme.bodyLarge));
    f.fallbackWarning->setVisible(m_state._coordFallback);
    markCoordinateFields();

    f.calculateButton->setBusy(m_chart.isLoading());
    f.saveButton->setBusy(m_state._savingArchive);
}

// The name and zone id are taken over even when no coordinates were found; longitude, latitude and
// offset then keep their earlier values. QCoro tasks begin running as soon as they are called, so
// the state must be complete before the two tasks at the end are started.
void InputScreen::onPlaceSelected(const QString &name, double lon, double lat, double tz,
                                  std::optional<QString> tzId)
{
    m_state._city = name;
    m_state._tzId = std::move(tzId);
    // (120, 40) is the sheet's way of saying that it found no coordinates.
    if (!(lon == 120 && lat == 40)) {
        m_state._lon = lon;
        m_state._lat = lat;
        m_state._tz = tz;
        setCoordinateTexts();
    }
    refresh();
    Async::runDetached(_autoResolveTimezone());
    Async::runDetached(_onSettingChanged());
}

// Only the state and the widgets change here; unlike a new place, a new date does not start
// _onSettingChanged.
void InputScreen::onDateConfirmed(int year, int month, int day, int hour, int minute,
                                  const QString &dateType)
{
    m_state.setBirthAndBase(year, month, day, hour, minute);
    m_state.setBirthAndBaseDateType(dateType);
    refresh();
}

// The picked date carries no date type of its own, so it is entered as a solar one and replaces
// whatever type was set before.
void InputScreen::onReversePicked(int year, int month, int day, int hour, int minute)
{
    onDateConfirmed(year, month, day, hour, minute, QStringLiteral("solar"));
}

QCoro::Task<void> InputScreen::openDateSheet()
{
    QPointer<InputScreen> self(this);
    DateTimeBottomSheet::OnDateConfirmed confirmed =
        [self](int year, int month, int day, int hour, int minute, const QString &dateType) {
            if (self)
                self->onDateConfirmed(year, month, day, hour, minute, dateType);
        };
    // The function keeps the clock's address with no guard like the one for the screen, so the
    // clock must outlive the sheet that asks it for the time.
    Clock *clock = &m_clock;
    std::function<QDateTime()> now = [clock] { return clock->now(); };
    // This copy lives in the coroutine's frame until the sheet is done, so it does not follow
    // changes made to m_state in the meantime.
    const QString dateType = m_state._birthDateType;
    // The sheet's answer arrives through the callback; whether it was confirmed is not needed.
    co_await DateTimeBottomSheet::show(this, dateType, m_state._birthYear, m_state._birthMonth,
                                       m_state._birthDay, m_state._birthHour,
                                       m_state._birthMinute, std::move(confirmed),
                                       std::move(now));
}

// Nothing after the co_await touches the screen, so self is needed only inside the callback.
QCoro::Task<void> InputScreen::openReverseSearch()
{
    QPointer<InputScreen> self(this);
    BaziReverseDialog::OnReversePicked picked = [self](int year, int month, int day, int hour,
                                                       int minute) {
        if (self)
            self->onReversePicked(year, month, day, hour, minute);
    };
    co_await BaziReverseDialog::show(this, m_api, std::move(picked));
}

// A plain slot for the button's clicked signal; it hands the task to runDetached, which a direct
// connection to the coroutine would not do.
void InputScreen::openPlaceSheet()
{
    Async::runDetached(openPlaceSheetTask());
}

QCoro::Task<void> InputScreen::openPlaceSheetTask()
{
    QPointer<InputScreen> self(this);
    LocationBottomSheet::OnPlaceSelected selected =
        [self](const QString &name, double lon, double lat, double tz, std::optional<QString> tzId) {
            if (self)
                self->onPlaceSelected(name, lon, lat, tz, std::move(tzId));
        };
    co_await LocationBottomSheet::show(this, m_api, std::move(selected), m_clock);
}

// Marking comes before the early return, so the error look follows each keystroke. An unreadable
// text after 116.4 leaves m_state._lon at 116.4 and starts no task.
void InputScreen::onLonEdited(const QString &text)
{
    markCoordinateFields();
    const std::optional<double> value = CoordinateInput::read(text, Kind::longitude);
    if (!value)
        return;
    m_state._lon = *value;
    Async::runDetached(_autoResolveTimezone());
    Async::runDetached(_onSettingChanged());
}

// Works as onLonEdited does, with the latitude's own reading rules.
void InputScreen::onLatEdited(const QString &text)
{
    markCoordinateFields();
    const std::optional<double> value = CoordinateInput::read(text, Kind::latitude);
    if (!value)
        return;
    m_state._lat = *value;
    Async::runDetached(_autoResolveTimezone());
    Async::runDetached(_onSettingChanged());
}

// Starts neither a time zone resolution nor _onSettingChanged, unlike the longitude and latitude
// handlers. The request counter goes up even when the text cannot be read.
void InputScreen::onTzEdited(const QString &text)
{
    markCoordinateFields();
    if (const std::optional<double> value = CoordinateInput::read(text, Kind::offset))
        m_state._tz = *value;
    // The offset typed by hand is newer than any resolution still under way.
    ++m_timezoneRequests;
}
