/*
 * Turns the exception of a failed backend call into one sentence for the user. failureText
 * rethrows it and picks the sentence by type, with the small helpers supplying wording that
 * several branches share.
 */
#include "backend/failure_text.h"

#include "backend/api_exception.h"
#include "backend/http_client.h"
#include "chart/chart_reader.h"
#include "utils/async.h"
#include "utils/json.h"

namespace {

// A refusal whose body the service did not word (a gateway's page, an empty body) reads by
// its status alone.
QString statusText(const ApiException &refused)
{
    // Kinds other than server show the bare number, so 404 reads 请求失败（HTTP 404）.
    if (refused.kind() == ApiErrorKind::server)
        return refused.userMessage();
    return QStringLiteral("请求失败（HTTP %1）").arg(refused.statusCode());
}

QString unreadableAnswerText()
{
    return QStringLiteral("服务返回了无法识别的数据");
}

} // namespace

QString transportFailureText()
{
    return QStringLiteral("网络连接失败，请检查网络后重试");
}

// The pointer must hold an exception, since rethrowing a null one is undefined.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &refused) {
        // Tested before the message, so a network failure reads the same whether it came as
        // ApiException or straight from the HTTP client.
        if (refused.kind() == ApiErrorKind::network)
            return transportFailureText();
        return refused.hasServicesWords() ? refused.message() : statusText(refused);
    } catch (const HttpTimeoutError &) {
        return transportFailureText();
    } catch (const HttpClientError &) {
        return transportFailureText();
    } catch (const Json::exception &) {
        return unreadableAnswerText();
    } catch (const MalformedAnswer &) {
        return unreadableAnswerText();
    } catch (const MalformedChart &) {
        return unreadableAnswerText();
    } catch (const TextDecodingError &) {
        return unreadableAnswerText();
    } catch (...) {
        // AuthFailure and AuthException have no clause above and end up here.
        return Async::exceptionText(std::current_exception());
    }
}
