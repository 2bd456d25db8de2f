#include "backend/failure_text.h"

#include "backend/api_exception.h"
#include "backend/http_client.h"
#include "utils/async.h"

QString transportFailureText()
{
    return QStringLiteral("网络连接失败，请检查网络后重试");
}

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &refused) {
        return refused.kind() == ApiErrorKind::network ? transportFailureText() : refused.message();
    } catch (const HttpTimeoutError &) {
        return transportFailureText();
    } catch (const HttpClientError &) {
        return transportFailureText();
    } catch (...) {
        return Async::exceptionText(std::current_exception());
    }
}
