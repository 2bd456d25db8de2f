#pragma once

// The about page of the workspace: version, contacts, filing notices, download links, legal texts and the interface documentation.

#include "theme/theme_follower.h"

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

class AboutPage : public QWidget
{
    Q_OBJECT

public:
    // What the page shows; the operator's values are build settings, and an empty one leaves
    // its row out.
    struct Info
    {
        QString version;
        QString baseUrl;
        QString contactEmail;
        QString chatGroup;
        QString icpFiling;
        QString icpFilingSite;
        QString policeFiling;
        QString policeFilingSite;

        static Info fromBuild(const QString &baseUrl);
    };

    // `openLegal` opens the legal text of "/agreement", "/privacy" or "/disclaimer".
    AboutPage(Info info, std::function<void(const QString &key)> openLegal,
              QWidget *parent = nullptr);

    // The link buttons by their visible text, for the keyboard and for tests.
    QPushButton *link(const QString &text) const;

private:
    QPushButton *_legalLink(const QString &label, const QString &key);
    QPushButton *linkButton(const QString &text, ThemeFollower::Role role, int pixelSize);
    void copyWithMessage(const QString &value, const QString &message);
    void openExternal(const QString &address);

    Info m_info;
    std::function<void(const QString &)> m_openLegal;
};
