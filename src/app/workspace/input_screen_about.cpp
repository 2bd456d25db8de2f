#include "workspace/input_screen.h"

#include "backend/api_service.h"
#include "workspace/about_page.h"

QWidget *InputScreen::_buildAbout()
{
    return new AboutPage(AboutPage::Info::fromBuild(m_api.baseUrl()),
                         [this](const QString &key) { openLegalText(key); });
}

void InputScreen::openLegalText(const QString &key)
{
    // The three legal texts ("/agreement", "/privacy", "/disclaimer") open here once their
    // dialogs are part of the client; any other key does nothing.
    Q_UNUSED(key);
}
