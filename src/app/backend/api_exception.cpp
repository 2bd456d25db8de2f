/*
 * Turns a refused response or a transport error into an ApiException and words it for the user.
 * fromResponse takes the kind from the status and the message from the body; rethrowAsChartFailure
 * does the same for calls that got no response. userMessage then chooses its text by kind.
 */
#include "backend/api_exception.h"

#include "backend/failure_text.h"
#include "backend/http_client.h"
#include "utils/json.h"

namespace {

// For example 422 gives param and 503 gives server, while 302 or 0 gives unknown.
ApiErrorKind kindOf(int status)
{
    if (status >= 400 && status <= 499)
        return ApiErrorKind::param;
    if (status >= 500)
        return ApiErrorKind::server;
    return ApiErrorKind::unknown;
}

// What the body says: the backend's "detail" when it is a text or a number, or the first
// "msg" text of a list of field errors; else the whole body, which the service did not word.
struct BodyMessage
{
    QString text;
    // Stays false for the plain {body} results below.
    bool worded = false;
};

BodyMessage messageOf(const QString &body)
{
    try {
        const Json document = JsonText::decode(body);
        if (!document.is_object() || !document.contains("detail") || document["detail"].is_null())
            return {body};
        const Json &detail = document["detail"];
        if (!detail.is_array())
            return {JsonText::textOf(detail), detail.is_string() || detail.is_number()};
        for (const Json &item : detail) {
            // The first item with a non-null "msg" decides; if that is not a text, the whole body
            // is used and later items are not tried.
            if (item.is_object() && item.contains("msg") && !item["msg"].is_null())
                return item["msg"].is_string() ? BodyMessage{JsonText::textOf(item["msg"]), true} : BodyMessage{body};
        }
        return {body};
    } catch (const Json::exception &) {
        return {body};
    }
}

} // namespace

// The base is initialised before the members, so message is still intact there and is moved from
// only afterwards.
ApiException::ApiException(int statusCode, QString message, ApiErrorKind kind)
    : std::runtime_error(message.toStdString())
    , m_statusCode(statusCode)
    , m_message(std::move(message))
    , m_kind(kind)
{
}

ApiException ApiException::fromResponse(const HttpResponse &response)
{
    BodyMessage said = messageOf(response.text());
    ApiException refusal(response.status, std::move(said.text), kindOf(response.status));
    refusal.m_servicesWords = said.worded;
    return refusal;
}

QString ApiException::userMessage() const
{
    const QString message = m_message.trimmed();
    switch (m_kind) {
    case ApiErrorKind::network:
        return transportFailureText();
    case ApiErrorKind::param:
        // A message of 120 characters is still shown, one of 121 or with a line break is not.
        if (message.isEmpty() || message.contains(QLatin1Char('\n')) || message.size() > 120)
            return QStringLiteral("出生时间或地点有误，请检查后重试");
        return QStringLiteral("计算失败：") + message;
    case ApiErrorKind::server:
        return QStringLiteral("服务暂时不可用，请稍后再试");
    case ApiErrorKind::unknown:
        break;
    }
    if (message.isEmpty())
        return QStringLiteral("计算失败，请稍后重试");
    return QStringLiteral("计算失败：") + message;
}

// Needs a non-null error and never returns normally. Exceptions of other types pass through
// unchanged. Status 0 marks that no response came.
void rethrowAsChartFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpTimeoutError &) {
        throw ApiException(0, QStringLiteral("请求超时"), ApiErrorKind::network);
    } catch (const HttpClientError &failure) {
        throw ApiException(0, failure.message(), ApiErrorKind::network);
    }
}
