/*
 * Builds the about page from the service's base URL and passes its legal links to openLegalLink.
 */
#include "workspace/input_screen.h"

#include "account/legal_texts.h"
#include "backend/api_service.h"
#include "workspace/about_page.h"

QWidget *InputScreen::_buildAbout()
{
    return new AboutPage(AboutPage::Info::fromBuild(m_api.baseUrl()),
                         [this](const QString &key) { openLegalLink(this, key); });
}
