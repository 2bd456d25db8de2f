#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

// The three read-only documents of the sign-in screens. Their wording is deployment text kept
// in the application's resources; the operator's contact address comes from the build.
enum class LegalDocument { agreement, privacy, disclaimer };

QString legalTitle(LegalDocument document);
// The document as shown: "{{contact}}" stands for the contact address, and a line holding it
// is left out altogether while no address is configured.
QString legalText(LegalDocument document, const QString &contactEmail);
QString legalText(LegalDocument document);

// Opens the document in a dialog over the window of `parent`; ends when the dialog closes (its
// close box, Esc or a press outside it).
QCoro::Task<void> showLegalDialog(QWidget *parent, LegalDocument document);

// Opens the document a link key names ("/agreement", "/privacy", "/disclaimer"); any other key
// does nothing.
void openLegalLink(QWidget *parent, const QString &key);

struct UserAgreementPage
{
    static QCoro::Task<void> show(QWidget *parent) { return showLegalDialog(parent, LegalDocument::agreement); }
};

struct PrivacyPolicyPage
{
    static QCoro::Task<void> show(QWidget *parent) { return showLegalDialog(parent, LegalDocument::privacy); }
};

struct DisclaimerPage
{
    static QCoro::Task<void> show(QWidget *parent) { return showLegalDialog(parent, LegalDocument::disclaimer); }
};
