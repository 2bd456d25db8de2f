#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

struct HttpResponse;

enum class ApiErrorKind { network, param, server, unknown };

// A request the backend refused or that never reached it, with the text a user is shown.
class ApiException : public std::runtime_error
{
public:
    ApiException(int statusCode, QString message, ApiErrorKind kind);

    // From a complete answer: the kind from the status, the message from the body's "detail".
    // Throws TextDecodingError when the body is not valid in its charset.
    static ApiException fromResponse(const HttpResponse &response);

    int statusCode() const { return m_statusCode; }
    const QString &message() const { return m_message; }
    ApiErrorKind kind() const { return m_kind; }
    // The message is the service's own wording of the refusal, not a body it did not word
    // (a gateway's page, an empty body).
    bool hasServicesWords() const { return m_servicesWords; }

    // The Chinese text shown to the user for this failure.
    QString userMessage() const;

private:
    int m_statusCode;
    QString m_message;
    ApiErrorKind m_kind;
    bool m_servicesWords = false;
};

// A complete answer the client cannot read: not JSON, or not the shape the call needs.
class MalformedAnswer : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The chart calculations report a time-out or a transport failure as a network ApiException;
// every other failure is rethrown unchanged.
[[noreturn]] void rethrowAsChartFailure(std::exception_ptr error);
