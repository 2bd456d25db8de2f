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

    // The Chinese text shown to the user for this failure.
    QString userMessage() const;

private:
    int m_statusCode;
    QString m_message;
    ApiErrorKind m_kind;
};

// The chart calculations report a time-out or a transport failure as a network ApiException;
// every other failure is rethrown unchanged.
[[noreturn]] void rethrowAsChartFailure(std::exception_ptr error);
