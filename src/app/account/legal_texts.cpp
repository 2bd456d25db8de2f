/*
 * Supplies the title and wording of three legal documents and shows one at a time in a modal
 * dialog. A document is read from the application's resources, its contact placeholder is filled
 * in or the line dropped, and the result is set as plain text in a read-only view.
 * showLegalDialog() puts that view in an overlay and suspends until the overlay is destroyed.
 * openLegalLink() maps a link key to one of the page types, which lead back to showLegalDialog().
 */
#include "account/legal_texts.h"

#include "build_config.h"
#include "account/account_widgets.h"
#include "theme/app_theme.h"
#include "ui/outcome.h"
#include "ui/modal_overlay.h"
#include "utils/async.h"

#include <QCoroSignal>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString contactMark = QStringLiteral("{{contact}}");

// The last case leaves the switch for the final return, so there is a path for any value. A new
// enumerator would get the disclaimer until it has a case of its own, here and in legalTitle().
QString resourcePath(LegalDocument document)
{
    switch (document) {
    case LegalDocument::agreement:
        return QStringLiteral(":/legal/user_agreement.txt");
    case LegalDocument::privacy:
        return QStringLiteral(":/legal/privacy_policy.txt");
    case LegalDocument::disclaimer:
        break;
    }
    return QStringLiteral(":/legal/disclaimer.txt");
}

// The header (title and close box) over the scrolling document.
class LegalTextView : public QWidget
{
public:
    LegalTextView(LegalDocument document, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("LegalTextView"));
        const ThemeData &theme = AppTheme::currentTheme();
        const QString title = legalTitle(document);
        setAccessibleName(title);

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto *header = new QWidget(this);
        auto *row = new QHBoxLayout(header);
        row->setContentsMargins(20, 16, 20, 16);
        auto *titleLabel = new QLabel(title, header);
        titleLabel->setObjectName(QStringLiteral("LegalTitle"));
        titleLabel->setTextFormat(Qt::PlainText);
        QFont titleFont = titleLabel->font();
        titleFont.setPixelSize(17);
        titleFont.setWeight(QFont::DemiBold);
        titleLabel->setFont(titleFont);
        row->addWidget(titleLabel, 1);

        m_close = new QToolButton(header);
        m_close->setObjectName(QStringLiteral("LegalClose"));
        m_close->setText(QStringLiteral("✕"));
        m_close->setAccessibleName(QStringLiteral("关闭"));
        m_close->setToolTip(QStringLiteral("关闭"));
        m_close->setCursor(Qt::PointingHandCursor);
        m_close->setFocusPolicy(Qt::StrongFocus);
        m_close->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none;"
                                              " border-radius: 4px; padding: 4px; }")
                                   .arg(cssColour(theme.hint), cssColour(AppTheme::withAlpha(theme.hint, 0.15))));
        row->addWidget(m_close);
        column->addWidget(header);

        auto *rule = new QFrame(this);
        rule->setFrameShape(QFrame::NoFrame);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(cssColour(theme.divider)));
        column->addWidget(rule);

        m_text = new QTextEdit(this);
        m_text->setObjectName(QStringLiteral("LegalText"));
        m_text->setReadOnly(true);
        m_text->setAcceptRichText(false);
        // The text can be selected and copied, by keyboard too, but not edited.
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_text->setFrameShape(QFrame::NoFrame);
        m_text->setAccessibleName(title);
        m_text->viewport()->setAutoFillBackground(false);
        m_text->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; }")
                                  .arg(cssColour(theme.onSurface)));
        m_text->document()->setDocumentMargin(20);
        QFont body = m_text->font();
        body.setPixelSize(14);
        m_text->setFont(body);
        // The text goes in before the spacing is merged, because the merge reaches only the blocks
        // that exist at that moment; a later setPlainText() would need the merge again.
        m_text->setPlainText(legalText(document));
        // Line height 1.8 times the font size, as on the service's web pages.
        QTextCursor cursor(m_text->document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(180, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(spacing);
        column->addWidget(m_text, 1);
    }

    // Lets showLegalDialog() connect the button to the overlay, which the view itself doesn't
    // know.
    QToolButton *closeButton() const { return m_close; }

    // The width equals the panel limit set in showLegalDialog(). The great height asks for as much
    // room as the overlay will give; the text scrolls in whatever it gets.
    QSize sizeHint() const override { return {500, 2000}; }

private:
    QToolButton *m_close;
    QTextEdit *m_text;
};

} // namespace

QString legalTitle(LegalDocument document)
{
    switch (document) {
    case LegalDocument::agreement:
        return QStringLiteral("用户协议");
    case LegalDocument::privacy:
        return QStringLiteral("隐私政策");
    case LegalDocument::disclaimer:
        break;
    }
    return QStringLiteral("免责声明");
}

// When the resource can't be opened the title stands in for the text, so the dialog is never
// blank.
QString legalText(LegalDocument document, const QString &contactEmail)
{
    QFile file(resourcePath(document));
    if (!file.open(QIODevice::ReadOnly))
        return legalTitle(document);
    const QString stored = QString::fromUtf8(file.readAll());
    QStringList lines;
    for (const QString &line : stored.split(QLatin1Char('\n'))) {
        if (!line.contains(contactMark)) {
            lines.append(line);
        } else if (!contactEmail.isEmpty()) {
            // Works on a copy, since replace() changes the string in place and the loop variable
            // is const. Every mark in the line is replaced.
            QString filled = line;
            lines.append(filled.replace(contactMark, contactEmail));
        }
    }
    // A file ends in a line feed; the document does not.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Blank lines inside the text survive: "A", blank, "B" and a final line feed split into four
    // parts, and only the last, empty one is dropped.
    return lines.join(QLatin1Char('\n'));
}

QString legalText(LegalDocument document)
{
    return legalText(document, QString::fromUtf8(BuildConfig::contactEmail));
}

// The returned task finishes only when the overlay is gone; without a parent it finishes at once
// and nothing is shown.
QCoro::Task<void> showLegalDialog(QWidget *parent, LegalDocument document)
{
    if (!parent)
        co_return;
    // Lives in the coroutine's frame, so it stays valid for as long as the function is suspended.
    Outcome outcome;
    auto *view = new LegalTextView(document);
    ModalOverlay::Geometry geometry;
    geometry.maxPanelWidth = 500;
    geometry.horizontalMargin = 24;
    geometry.verticalMargin = 60;
    geometry.cornerRadius = 12;
    auto *overlay = new ModalOverlay(parent, view, geometry);
    overlay->setObjectName(QStringLiteral("LegalDialog"));
    // The wait hangs on the overlay's destruction rather than on a particular button, so whatever
    // destroys the overlay also ends it. The value 0 is not read. As the context object, the
    // outcome also cuts the connection if it goes first.
    QObject::connect(overlay, &QObject::destroyed, &outcome, [&outcome] { outcome.settle(0); });
    QObject::connect(overlay, &ModalOverlay::tappedOutside, overlay, &QWidget::close);
    QObject::connect(overlay, &ModalOverlay::escapePressed, overlay, &QWidget::close);
    QObject::connect(view->closeButton(), &QToolButton::clicked, overlay, &QWidget::close);
    co_await qCoro(&outcome, &Outcome::settled);
}

// Returns at once, leaving the dialog to run detached. Keys are compared whole, so "agreement"
// without its slash opens nothing.
void openLegalLink(QWidget *parent, const QString &key)
{
    if (key == QLatin1String("/agreement"))
        Async::runDetached(UserAgreementPage::show(parent));
    else if (key == QLatin1String("/privacy"))
        Async::runDetached(PrivacyPolicyPage::show(parent));
    else if (key == QLatin1String("/disclaimer"))
        Async::runDetached(DisclaimerPage::show(parent));
}
