/*
 * Builds the small widgets of the sign-in screens and styles them from the current AppTheme. Theme
 * colours pass through cssColour into style-sheet text, which is read when a widget is built;
 * ModeChip builds its text again on each selection change. Widgets report user actions through
 * signals and leave the decision to their owner: a chip does not select itself, and AgreementRow
 * just forwards its box. Error labels start hidden and are driven by showOptionalText.
 */
#include "account/account_widgets.h"

#include "account/legal_texts.h"
#include "theme/app_theme.h"
#include "ui/busy_button.h"
#include "ui/checkable.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Read as alpha, red, green, blue: opaque, with red 211 and green and blue 47. It does not follow
// the theme.
const QColor kRedMessage = QColor::fromRgba(0xFFD32F2F);
}

// Writes all four channels as integers from 0 to 255, so 0xFFD32F2F becomes "rgba(211,47,47,255)".
// QColor::name() would drop the alpha that the half-transparent fills below rely on.
QString cssColour(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QLineEdit *makeAccountField(const QString &objectName, const QString &hint, bool hidden, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    // The placeholder vanishes once text is typed, so the hint is also set as the name that screen
    // readers use.
    field->setAccessibleName(hint);
    field->setMinimumHeight(40);
    if (hidden) {
        field->setEchoMode(QLineEdit::Password);
        // Password echo only masks the text on screen; these hints ask input methods not to
        // predict from it or store it.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    }
    return field;
}

QLabel *makeErrorLine(const QString &objectName, int pixelSize, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    // With Qt's default automatic format, a message containing tags would be rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColour(AppTheme::currentTheme().error)));
    label->hide();
    return label;
}

// The optional decides visibility, not the text: an empty but present string still shows the label
// as a blank line. With no value the old text is cleared too, so a stale message cannot reappear.
void showOptionalText(QLabel *label, const std::optional<QString> &text)
{
    label->setText(text.value_or(QString()));
    label->setVisible(text.has_value());
}

ModeChip::ModeChip(const QString &objectName, const QString &label, bool compact, QWidget *parent)
    : QPushButton(label, parent)
    , m_compact(compact)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    // In a QDialog push buttons are auto-default, and Enter in a text field could then click a
    // chip instead of submitting the form.
    setAutoDefault(false);
    // The selection lives in m_selected, not in the button's checked state, so a click alone
    // changes nothing. The owner has to answer clicked() with setSelected().
    setCheckable(false);
    restyle();
}

// Emits no signal and knows nothing of neighbouring chips; whoever owns the row must deselect the
// old chip itself.
void ModeChip::setSelected(bool selected)
{
    m_selected = selected;
    // Screen readers announce the chip in force as pressed.
    setAccessibleDescription(selected ? QStringLiteral("已选中") : QString());
    restyle();
}

void ModeChip::restyle()
{
    const ThemeData &theme = AppTheme::currentTheme();
    const int radius = m_compact ? 6 : 8;
    const int size = m_compact ? 12 : 13;
    const QColor idleFill = m_compact ? theme.pageBackground : theme.surface;
    // The multi-argument arg() fills the colours in one pass, then each single arg() takes the
    // lowest number left. A selected compact chip thus ends with "border-radius: 6px; font-size:
    // 12px". The selected form uses %2 for both border and text.
    const QString style =
        m_selected ? QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %2;"
                                    " font-weight: 600; border-radius: %3px; font-size: %4px;"
                                    " padding: 6px 14px; }")
                         .arg(cssColour(AppTheme::withAlpha(theme.primary, 0.15)), cssColour(theme.primary))
                         .arg(radius)
                         .arg(size)
                   : QStringLiteral("QPushButton { background: %1; border: 1px solid %2; color: %3;"
                                    " border-radius: %4px; font-size: %5px; padding: 6px 14px; }")
                         .arg(cssColour(idleFill), cssColour(AppTheme::withAlpha(theme.hint, 0.2)),
                              cssColour(theme.hint))
                         .arg(radius)
                         .arg(size);
    // The focus padding is 1px smaller on each side than the normal 6px 14px, which leaves room
    // for a border 1px thicker: 1 + 6 and 2 + 5 both make 7, so the label stays put.
    setStyleSheet(style + AppTheme::focusRule(QStringLiteral("QPushButton"), theme, QStringLiteral("5px 13px")));
}

// The sentence is a separate label because a QCheckBox cannot show links in its text. The box
// therefore has no text of its own and needs the accessible name set below.
AgreementRow::AgreementRow(int pixelSize, const QColor &textColour, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AgreementRow"));
    const ThemeData &theme = AppTheme::currentTheme();
    m_box = new QCheckBox(this);
    m_box->setObjectName(QStringLiteral("AgreementCheck"));
    m_box->setAccessibleName(QStringLiteral("我已阅读并同意用户协议、隐私政策和免责声明"));
    Checkable::follow(m_box, this, [this](bool accepted) { Q_EMIT acceptedChanged(accepted); });

    const QString link = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration: underline;\">%3</a>");
    // name() gives "#rrggbb" without alpha, the form the label's HTML takes.
    const QString primary = theme.primary.name();
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("AgreementText"));
    // Fixed text of our own: the only label here read as markup.
    m_text->setTextFormat(Qt::RichText);
    // The href values are keys, not addresses: linkActivated hands them unchanged to
    // openLegalLink, so they must match the keys known there. The label must not open links
    // externally.
    m_text->setText(QStringLiteral("<span style=\"color:%1\">我已阅读并同意%2、%3和%4</span>")
                        .arg(textColour.name(), link.arg(QStringLiteral("/agreement"), primary, QStringLiteral("用户协议")),
                             link.arg(QStringLiteral("/privacy"), primary, QStringLiteral("隐私政策")),
                             link.arg(QStringLiteral("/disclaimer"), primary, QStringLiteral("免责声明"))));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_text->setFocusPolicy(Qt::StrongFocus);
    // A clear border all the time, so that the text does not move when the ring shows.
    m_text->setStyleSheet(QStringLiteral("QLabel { border: 2px solid transparent; border-radius: 4px; }")
                          + AppTheme::focusRule(QStringLiteral("QLabel"), theme));
    QFont font = m_text->font();
    font.setPixelSize(pixelSize);
    m_text->setFont(font);
    connect(m_text, &QLabel::linkActivated, this, [this](const QString &key) { openLegalLink(this, key); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // When the sentence wraps, the box stays beside its first line instead of moving to the
    // middle.
    row->addWidget(m_box, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

bool AgreementRow::isAccepted() const
{
    return m_box->isChecked();
}

void showRedMessage(QWidget *anyWidgetInWindow, const QString &text)
{
    // show() may return null, in which case there is no bar to colour.
    if (SnackBar *bar = SnackBar::show(anyWidgetInWindow, text))
        bar->setBackground(kRedMessage);
}

namespace {
// The focus rule is added after the last arg(), so its text is never searched for placeholders.
// Disabled colours are the enabled ones at 0.4 and 0.7 opacity.
QString mainButtonStyle(int radius)
{
    const ThemeData &theme = AppTheme::currentTheme();
    return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;"
                          " font-size: 15px; font-weight: 600; }"
                          " QPushButton:disabled { background: %4; color: %5; }")
        .arg(cssColour(theme.primary), cssColour(theme.onPrimary))
        .arg(radius)
        .arg(cssColour(AppTheme::withAlpha(theme.primary, 0.4)), cssColour(AppTheme::withAlpha(theme.onPrimary, 0.7)))
           + AppTheme::focusRule(QStringLiteral("QPushButton"), theme);
}
} // namespace

// The button starts without a caption; the caller sets it.
BusyButton *makeMainButton(const QString &objectName, int height, int radius, QWidget *parent)
{
    auto *button = new BusyButton(QString(), Qt::white, parent);
    button->setObjectName(objectName);
    button->setFixedHeight(height);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(mainButtonStyle(radius));
    return button;
}

// The page must not have a layout yet, since a second one would not be installed. Callers put
// their content into the returned canvas, not into the page.
QWidget *makeScrollingCanvas(QWidget *page, const QString &name)
{
    auto *scroll = new QScrollArea(page);
    scroll->setAccessibleName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(scroll, 1);
    auto *canvas = new QWidget;
    // The scroll area takes ownership of the canvas, which is why it is created without a parent.
    // Being resizable, it follows the width of the viewport.
    scroll->setWidget(canvas);
    return canvas;
}
