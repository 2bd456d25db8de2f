#pragma once

#include <QObject>
#include <QString>

class HttpClient;

// The sign-in client: the backend's authentication endpoints over a plain HTTP client that
// sends no client API key and no version header and raises no application signals.
class AuthService : public QObject
{
    Q_OBJECT

public:
    explicit AuthService(QString baseUrl, QObject *parent = nullptr);

    const QString &baseUrl() const { return m_baseUrl; }

private:
    QString m_baseUrl;
    HttpClient *m_client;
};
