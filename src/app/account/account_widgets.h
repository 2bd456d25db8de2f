#pragma once

// Pieces shared by the sign-in screens and the sign-in dialog.

#include <QColor>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

// A colour as a style-sheet value, its opacity kept.
QString cssColour(const QColor &colour);

// A one-line field with a hint; `hidden` masks the text, as for passwords.
QLineEdit *makeAccountField(const QString &objectName, const QString &hint, bool hidden = false,
                            QWidget *parent = nullptr);

// A label for an error text that comes from the backend or the user (never read as markup).
QLabel *makeErrorLine(const QString &objectName, int pixelSize, QWidget *parent = nullptr);

// Shows the label with the text, or hides it when there is none.
void showOptionalText(QLabel *label, const std::optional<QString> &text);

// A small selectable chip of the sign-in mode row; a real button, so keyboard and screen
// reader reach it.
class ModeChip : public QPushButton
{
    Q_OBJECT

public:
    // `compact` is the dialog's smaller chip.
    ModeChip(const QString &objectName, const QString &label, bool compact, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

private:
    void restyle();

    bool m_compact;
    bool m_selected = false;
};

// "我已阅读并同意用户协议、隐私政策和免责声明": a check box and the three document names as links that
// open their dialogs.
class AgreementRow : public QWidget
{
    Q_OBJECT

public:
    AgreementRow(int pixelSize, const QColor &textColour, QWidget *parent = nullptr);

    bool isAccepted() const;
    QCheckBox *checkBox() const { return m_box; }
    QLabel *text() const { return m_text; }

Q_SIGNALS:
    void acceptedChanged(bool accepted);

private:
    QCheckBox *m_box;
    QLabel *m_text;
};

// A floating message on a red background, for refused sign-ins and settings.
void showRedMessage(QWidget *anyWidgetInWindow, const QString &text);

class BusyButton;

// The full-width main button on the primary colour, with its ring while busy.
BusyButton *makeMainButton(const QString &objectName, int height, int radius, QWidget *parent);

// Fills `page` with a frameless scrolling area, named `name` for screen readers, and returns the
// widget it scrolls.
QWidget *makeScrollingCanvas(QWidget *page, const QString &name);
