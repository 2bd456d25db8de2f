/*
 * Strips every trailing slash from the base address and creates its HTTP client as a child object.
 */
#include "services/auth_service.h"

#include "services/http_client.h"

AuthService::AuthService(QString baseUrl, QObject *parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_client(new HttpClient(this))
{
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}
